#pragma once

// The rules of one window's page, asked by the web view of whichever engine shows it. The view
// translates its engine's signals into these questions and carries out the answers; the policy
// keeps what the answers depend on (the page that is shown, whether a load is under way, which
// navigations a user started, the one download let through, the reloads after crashes).
//
// A load counts as a new page only when it commits, or when it fails into an error page that
// takes the old page's place: when a load starts the old page is still shown, a refused
// navigation has not been refused yet, and even an accepted response may still become a
// download or be dropped, leaving the old page where it was.

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "page/calling_page.h"
#include "page/crash_recovery.h"

namespace tandemo_helper {

// http: and https:, in any letter case.
bool is_web_url(std::string_view url);
// Documents that sub-frames make for themselves (about:blank and srcdoc, data:, blob:): the
// browser's own rules govern them.
bool is_frame_document_url(std::string_view url);

struct PageRules {
  // Main-frame pages the window may show; unset: any page (the engine's own rules alone).
  std::function<bool(std::string_view url)> navigation_filter;
  // Whether a URL is on the service's own origin; unset: none is.
  std::function<bool(std::string_view url)> is_service_url;
  // Runs once for every new page.
  std::function<void()> on_new_page;
};

// Engines give a URL for most events but not all; nullopt where they give none.
using MaybeUrl = std::optional<std::string_view>;

enum class NavigationAnswer { kEngineDefault, kAllow, kRefuse };
enum class ResponseAnswer { kEngineDefault, kRefuse, kDownload };

struct AuthChallenge {
  bool for_proxy = false;
  std::optional<std::string> origin;  // the challenging origin, "scheme://host[:port]"
  MaybeUrl loading_url;               // what the view is loading or shows
};

struct CrashAnswer {
  bool give_up = false;
  std::string url;  // without give_up: the page to load again
};

class PagePolicy {
 public:
  // `first_url`: the window's first page, as the engine loads it.
  PagePolicy(PageRules rules, std::string first_url)
      : rules_(std::move(rules)), first_url_(std::move(first_url)) {}

  bool filters_navigation() const { return static_cast<bool>(rules_.navigation_filter); }

  // A navigation of any frame (the engines do not say which frame at this point). A refused web
  // URL may be a sub-frame's, so web URLs go on to the response check, which knows the frame. A
  // frame's own documents follow the browser's rules, but never as the target of a redirect: a
  // server's answer must not turn into a local document that no response check sees.
  NavigationAnswer navigation(MaybeUrl url, bool user_gesture, bool redirect);
  // A response: whether it is the main frame's main resource, and whether the engine would save
  // it rather than show it (an attachment or a type it cannot show). A sub-frame never saves
  // files; a main frame saves only what the service's own page asked for with a user's click, and
  // a download leaves the page as it is.
  ResponseAnswer response(MaybeUrl url, bool main_frame, bool download);
  // A download begins: true when it is the one that response() let through (then it is used up);
  // anything else (download links, frames, scripts) is cancelled.
  bool download_started(MaybeUrl url);
  // The first word that the main frame is loading `url`, before any answer: a redirect to a
  // frame document fails inside some engines, which then commit an empty document where the
  // refused page would have been. True: stop the load, keeping the page that is shown.
  bool stop_main_load(MaybeUrl url) const;
  // A dialog inside the window, with a realm text its author chooses and no address bar, is
  // answered only for the service's own pages as the main frame loads them; challenges from
  // other origins, from sub-frames once a page is shown, and from proxies are cancelled.
  bool answers_challenge(const AuthChallenge& challenge) const;

  // The main frame's load events.
  void load_started();
  // The load committed `url`. What no earlier check could stop gets here (the page sending its
  // main frame to about:blank, or a refused load that outran the stop): the answer is then the
  // page to load again in its place, and the refused document counts as a new page.
  std::optional<std::string> load_committed(MaybeUrl url);
  void load_finished();
  // Same-document navigations (history.pushState, fragments) change the shown page's address.
  // Views report every change of their address here, loads included.
  void address_changed(MaybeUrl url);
  // True: the engine shows its error page, which replaces the page (a new page). A refused
  // navigation, a load that became a download or was dropped (`dropped`) keeps the old page.
  bool load_failed(MaybeUrl url, bool dropped);
  // The engine's process for the page ended.
  CrashAnswer crashed(CrashRecovery::Clock::time_point now);

  // The address of the page that is shown, which is the page that can call; unset until the
  // first document commits.
  const std::optional<std::string>& shown_url() const { return shown_url_; }
  // The window's calling view, told the shown page's address now and whenever it changes.
  void set_calling_page(std::shared_ptr<CallingPage> page);
  // The window is gone: its calling view shows no page any more, whatever calls are still under
  // way.
  void window_gone();

 private:
  bool allowed(MaybeUrl url) const;
  bool is_service_url(MaybeUrl url) const;
  void show(std::string_view url);
  void announce_new_page();

  PageRules rules_;
  std::string first_url_;
  std::optional<std::string> shown_url_;
  bool provisional_load_ = false;
  bool new_page_announced_ = false;
  bool failed_page_pending_ = false;
  // Navigations and whether a user's gesture started them, newest last.
  std::deque<std::pair<std::string, bool>> recent_navigations_;
  std::optional<std::string> approved_download_;
  CrashRecovery recovery_;
  std::shared_ptr<CallingPage> calling_page_;
};

}  // namespace tandemo_helper
