#pragma once

#include "platform/web_view.h"
#include "url/url.h"

namespace tandemo_helper {

// Whether the calling page is on the service origin right now (its current URL, not the URL the
// call was sent from).
bool is_trusted_page(const CallingWebView& webview, const Url& base_url);

}  // namespace tandemo_helper
