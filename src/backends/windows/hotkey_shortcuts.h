#pragma once

#include <memory>

#include "platform/global_shortcut.h"

namespace tandemo_helper {

// System-wide shortcuts through RegisterHotKey on a message-only window of the calling (UI)
// thread. Windows reports a hot key when it is pressed, never when it is released, so the
// handler only ever sees ShortcutState::kPressed.
Result<std::unique_ptr<GlobalShortcuts>> make_hotkey_shortcuts(ShortcutHandler handler);

}  // namespace tandemo_helper
