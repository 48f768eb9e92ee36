#include "page/page_policy.h"

namespace tandemo_helper {
namespace {

constexpr std::size_t kRememberedNavigations = 16;

bool scheme_is(std::string_view url, std::string_view scheme) {
  if (url.size() <= scheme.size() || url[scheme.size()] != ':')
    return false;
  for (std::size_t i = 0; i < scheme.size(); ++i) {
    char c = url[i];
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
    if (c != scheme[i])
      return false;
  }
  return true;
}

}  // namespace

bool is_web_url(std::string_view url) {
  return scheme_is(url, "http") || scheme_is(url, "https");
}

bool is_frame_document_url(std::string_view url) {
  for (std::string_view scheme : {"about", "data", "blob"}) {
    if (scheme_is(url, scheme))
      return true;
  }
  return false;
}

bool PagePolicy::allowed(MaybeUrl url) const {
  if (!rules_.navigation_filter)
    return true;
  return url.has_value() && rules_.navigation_filter(*url);
}

bool PagePolicy::is_service_url(MaybeUrl url) const {
  return url.has_value() && rules_.is_service_url && rules_.is_service_url(*url);
}

NavigationAnswer PagePolicy::navigation(MaybeUrl url, bool user_gesture, bool redirect) {
  if (url) {
    recent_navigations_.emplace_back(std::string(*url), user_gesture);
    if (recent_navigations_.size() > kRememberedNavigations)
      recent_navigations_.pop_front();
  }
  if (!rules_.navigation_filter)
    return NavigationAnswer::kEngineDefault;
  const bool admitted =
      allowed(url) ||
      (url.has_value() && (is_web_url(*url) || (is_frame_document_url(*url) && !redirect)));
  return admitted ? NavigationAnswer::kAllow : NavigationAnswer::kRefuse;
}

ResponseAnswer PagePolicy::response(MaybeUrl url, bool main_frame, bool download) {
  if (!main_frame)
    return download ? ResponseAnswer::kRefuse : ResponseAnswer::kEngineDefault;
  // The page stays: the provisional load is dropped before anything is committed.
  if (!allowed(url))
    return ResponseAnswer::kRefuse;
  if (!download)
    return ResponseAnswer::kEngineDefault;
  // Started by the user's gesture: the navigation that led here was one (a redirect keeps the
  // gesture of the navigation it continues).
  bool user_started = false;
  for (auto it = recent_navigations_.rbegin(); it != recent_navigations_.rend(); ++it) {
    if (url && it->first == *url) {
      user_started = it->second;
      break;
    }
  }
  if (!is_service_url(url) || !user_started)
    return ResponseAnswer::kRefuse;
  approved_download_ = std::string(*url);
  return ResponseAnswer::kDownload;
}

bool PagePolicy::download_started(MaybeUrl url) {
  std::optional<std::string> approved = std::exchange(approved_download_, std::nullopt);
  return approved && url && *approved == *url;
}

bool PagePolicy::stop_main_load(MaybeUrl url) const {
  if (!rules_.navigation_filter || failed_page_pending_)
    return false;
  return !allowed(url);
}

bool PagePolicy::answers_challenge(const AuthChallenge& challenge) const {
  return !challenge.for_proxy && provisional_load_ && challenge.origin &&
         is_service_url(*challenge.origin + "/") && is_service_url(challenge.loading_url);
}

void PagePolicy::load_started() {
  provisional_load_ = true;
  new_page_announced_ = false;
}

std::optional<std::string> PagePolicy::load_committed(MaybeUrl url) {
  provisional_load_ = false;
  const bool own_failed_page = std::exchange(failed_page_pending_, false);
  if (!own_failed_page && rules_.navigation_filter && !allowed(url)) {
    // The refused document is taken away at once and the page that was shown comes back.
    announce_new_page();
    return shown_url_.value_or(first_url_);
  }
  if (url)
    show(*url);
  announce_new_page();
  return std::nullopt;
}

void PagePolicy::load_finished() {
  provisional_load_ = false;  // committed, or dropped with the old page still shown
}

void PagePolicy::address_changed(MaybeUrl url) {
  if (!url)
    return;
  // Until a first document commits, the page that can call is whatever the view names: the
  // engine may hand over the first page's messages before it reports the commit.
  if (!shown_url_ && calling_page_)
    calling_page_->page_shown(*url);
  // During a provisional load the view names the address being loaded, not the shown page.
  if (provisional_load_)
    return;
  show(*url);
}

bool PagePolicy::load_failed(MaybeUrl url, bool dropped) {
  if (!allowed(url) || dropped)
    return false;
  announce_new_page();
  return true;
}

CrashAnswer PagePolicy::crashed(CrashRecovery::Clock::time_point now) {
  provisional_load_ = false;
  if (!recovery_.may_reload(now)) {
    failed_page_pending_ = true;
    return CrashAnswer{true, {}};
  }
  // The page that was shown, loaded anew: a new page, as a reload is.
  return CrashAnswer{false, shown_url_.value_or(first_url_)};
}

void PagePolicy::set_calling_page(std::shared_ptr<CallingPage> page) {
  calling_page_ = std::move(page);
  if (calling_page_)
    calling_page_->page_shown(shown_url_);
}

void PagePolicy::window_gone() {
  if (calling_page_)
    calling_page_->page_shown(std::nullopt);
}

void PagePolicy::show(std::string_view url) {
  shown_url_ = std::string(url);
  if (calling_page_)
    calling_page_->page_shown(url);
}

void PagePolicy::announce_new_page() {
  if (new_page_announced_)
    return;
  new_page_announced_ = true;
  if (rules_.on_new_page)
    rules_.on_new_page();
}

}  // namespace tandemo_helper
