#include "signin/desktop_sign_in.h"

#include <array>
#include <cstdint>
#include <utility>

#include "signin/pkce.h"
#include "signin/sign_in_link.h"

namespace tandemo_helper {
namespace {

// The origin with a root path; credentials of the base URL are not part of its origin.
Result<std::string> service_page(const Url& base, std::string_view path, std::string query) {
  Result<Url> url = Url::parse(base.origin() + std::string(path) + "?" + query);
  if (!url)
    return url.error();
  return url->href();
}

}  // namespace

Result<std::string> sign_in_page_url(const Url& base, std::string_view challenge) {
  return service_page(base, "/auth/google", "desktop=" + form_encode(challenge));
}

Result<std::string> completion_page_url(const Url& base, std::string_view ticket,
                                        std::string_view verifier) {
  return service_page(base, "/auth/desktop",
                      "ticket=" + form_encode(ticket) + "&verifier=" + form_encode(verifier));
}

DesktopSignIn::DesktopSignIn(Guarded<std::optional<PendingSignIn>>& pending, const Url& base_url,
                             SecureRandom& random, UrlOpener& opener, SignInWindow& window,
                             Clock clock)
    : pending_(pending),
      base_url_(base_url),
      random_(random),
      opener_(opener),
      window_(window),
      clock_(clock ? std::move(clock) : Clock([] { return std::chrono::steady_clock::now(); })) {}

Result<void> DesktopSignIn::google_sign_in() {
  std::array<std::uint8_t, kVerifierBytes> bytes{};
  if (Result<void> filled = random_.fill(bytes); !filled)
    return filled.error();
  std::string verifier = code_verifier_from(bytes);
  const std::string challenge = code_challenge_s256(verifier);

  // Stored before the browser opens: a link may come back before the opener returns, and a
  // browser that fails to start still leaves the verifier for a link the user opens by hand.
  pending_.set(PendingSignIn{std::move(verifier), clock_()});

  Result<std::string> url = sign_in_page_url(base_url_, challenge);
  if (!url)
    return url.error();
  return opener_.open_url(*url);
}

void DesktopSignIn::complete_sign_in(std::string_view query) {
  std::optional<std::string> ticket = ticket_from_query(query);
  if (!ticket || !is_well_formed_ticket(*ticket))
    return;
  std::optional<PendingSignIn> pending = pending_.take();
  if (!pending)
    return;
  const auto elapsed =
      std::chrono::duration_cast<std::chrono::seconds>(clock_() - pending->created_at);
  if (elapsed >= kSignInValidity)
    return;
  Result<std::string> url = completion_page_url(base_url_, *ticket, pending->code_verifier);
  if (!url)
    return;
  window_.load_in_main_window(*url);
  window_.show_main_window();
}

}  // namespace tandemo_helper
