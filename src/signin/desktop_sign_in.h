#pragma once

// Sign-in with Google in the user's browser: google_sign_in keeps a PKCE verifier and opens the
// service's sign-in page with its challenge; the sign-in link that comes back through a second
// launch completes it by loading the service's completion page in the main window.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/guarded.h"
#include "base/result.h"
#include "platform/url_opener.h"
#include "signin/pending_sign_in.h"
#include "signin/secure_random.h"
#include "signin/sign_in_commands.h"
#include "url/url.h"

namespace tandemo_helper {

// A verifier is good for less than this many whole seconds.
inline constexpr std::chrono::seconds kSignInValidity{600};

// The main window as the sign-in sees it; UI thread.
class SignInWindow {
 public:
  virtual ~SignInWindow() = default;
  // Navigates the main window's web view, when the window exists; errors are dropped.
  virtual void load_in_main_window(const std::string& url) = 0;
  virtual void show_main_window() = 0;
};

// The sign-in page (origin + "/auth/google?desktop=<challenge>") and the completion page
// (origin + "/auth/desktop?ticket=<ticket>&verifier=<verifier>"). The base URL's path, query and
// fragment are not carried over. The error is the URL parser's text.
Result<std::string> sign_in_page_url(const Url& base, std::string_view challenge);
Result<std::string> completion_page_url(const Url& base, std::string_view ticket,
                                        std::string_view verifier);

class DesktopSignIn final : public SignInCommands {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  DesktopSignIn(Guarded<std::optional<PendingSignIn>>& pending, const Url& base_url,
                SecureRandom& random, UrlOpener& opener, SignInWindow& window, Clock clock = {});

  // The body of the command (the trust guard is the command's). UI thread.
  Result<void> google_sign_in() override;

  // The query of one sign-in link. Malformed links, a missing or expired verifier: nothing
  // happens and nobody is told.
  void complete_sign_in(std::string_view query);

 private:
  Guarded<std::optional<PendingSignIn>>& pending_;
  const Url& base_url_;
  SecureRandom& random_;
  UrlOpener& opener_;
  SignInWindow& window_;
  Clock clock_;
};

}  // namespace tandemo_helper
