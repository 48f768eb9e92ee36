#pragma once

// Hooks compiled only into tandemo-helper-test, the build the end-to-end tests drive. Nothing a
// page can reach: they read environment variables once, at startup.

#include "platform/linux/gtk_shell.h"

namespace tandemo_helper {

// Prints the main window's address and a line for each page load it announces;
// TANDEMO_TEST_MAIN_PRELUDE: a script run in the main window's top frame before the bridge.
void apply_main_window_test_hooks(WindowOptions& options);

// TANDEMO_TEST_WINDOWS: a JSON array of {"label", "page", "script"}; each becomes a window with
// that label showing the embedded page, with the script at document start.
void open_test_windows(GtkShell& shell);

}  // namespace tandemo_helper
