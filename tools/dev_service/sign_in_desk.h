#pragma once

// The service side of desktop sign-in, simulated: the Google page issues a one-time ticket bound
// to the helper's PKCE challenge, and the desktop completion page redeems it only with the
// verifier whose SHA-256 is that challenge. A redeemed ticket opens a playground session.

#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace tandemo_helper::dev_service {

using Clock = std::chrono::steady_clock;

// URL-safe base64 without padding of SHA-256(verifier), as a PKCE S256 challenge.
std::string pkce_challenge(std::string_view verifier);

// True for 43 characters of the URL-safe base64 alphabet: the only shape an S256 challenge has.
bool is_pkce_challenge(std::string_view text);

class SignInDesk {
 public:
  // Tickets live as long as the helper keeps its verifier.
  static constexpr std::chrono::seconds kTicketLifetime{600};

  // Issues a ticket for a user who signed in from a request carrying `challenge`.
  Result<std::string> issue_ticket(std::string_view challenge, std::string_view name,
                                   Clock::time_point now = Clock::now());

  // Takes the ticket (each works once) and checks the verifier; gives the signed-in name.
  Result<std::string> redeem(std::string_view ticket, std::string_view verifier,
                             Clock::time_point now = Clock::now());

  // Sessions are what the completion page's cookie refers to.
  std::string open_session(std::string name);
  std::optional<std::string> session_name(std::string_view id) const;

 private:
  struct Ticket {
    std::string challenge;
    std::string name;
    Clock::time_point issued;
  };

  mutable std::mutex mutex_;
  std::map<std::string, Ticket, std::less<>> tickets_;
  std::map<std::string, std::string, std::less<>> sessions_;
};

}  // namespace tandemo_helper::dev_service
