#pragma once

#include <webkit2/webkit2.h>

namespace tandemo_helper {

// The helper shows one chat page and a few small pages of its own all day long, so its web views
// leave out what a general browser keeps ready. Applied to a view before it loads anything.
//
// No GPU compositing: with it, a web process holds about 75-90 MiB more (measured with software
// GL) and the first paint comes later; a chat page and the small pages scroll and animate well
// without it, and WebGL still works. The caches, the back-forward page cache, WebGL and media
// stay as WebKit sets them: turning them off saved nothing measurable, here or on the small pages.
void apply_lean_web_view_settings(WebKitSettings* settings);

}  // namespace tandemo_helper
