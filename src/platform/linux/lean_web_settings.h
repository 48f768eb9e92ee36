#pragma once

#include <webkit2/webkit2.h>

namespace tandemo_helper {

// The helper shows one chat page and a few small pages of its own all day long, so its web views
// leave out what a general browser keeps ready. Applied to a view before it loads anything.
//
// Every view: no GPU compositing. Under software GL it costs the web process about 90 MiB and
// slows the first paint, and a chat page scrolls and animates well without it.
// The program's own pages additionally: no back-forward page cache, WebGL, media or Web Audio,
// none of which they use.
void apply_lean_web_view_settings(WebKitSettings* settings, bool shows_app_page);

}  // namespace tandemo_helper
