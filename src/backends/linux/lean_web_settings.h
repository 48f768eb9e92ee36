#pragma once

#include <webkit2/webkit2.h>

namespace tandemo_helper {

// The helper shows one chat page all day long, so its web view leaves out what a general browser
// keeps ready. Applied to the view before it loads anything.
//
// No GPU compositing: with it, the web process holds about 75-90 MiB more (measured with software
// GL) and the first paint comes later; a chat page scrolls and animates well without it, and
// WebGL still works. The caches, the back-forward page cache, WebGL and media stay as WebKit sets
// them: turning them off saved nothing measurable.
void apply_lean_web_view_settings(WebKitSettings* settings);

}  // namespace tandemo_helper
