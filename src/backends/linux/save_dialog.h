#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace tandemo_helper {

inline constexpr const char* kSaveDialogTitle = "Save download";

// Asks the user where to save `download` with the desktop's save dialog, starting in the user's
// download folder (the home folder when there is none) with `suggested_name`. The download waits
// for the answer; declining cancels it. Nothing is ever saved without the question.
void ask_where_to_save(WebKitDownload* download, GtkWindow* parent, const char* suggested_name);

}  // namespace tandemo_helper
