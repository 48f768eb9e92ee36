#include "sign_in_desk.h"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <stdexcept>

namespace tandemo_helper::dev_service {
namespace {

std::string base64url(const unsigned char* bytes, size_t size) {
  std::string out(sodium_base64_encoded_len(size, sodium_base64_VARIANT_URLSAFE_NO_PADDING), '\0');
  sodium_bin2base64(out.data(), out.size(), bytes, size, sodium_base64_VARIANT_URLSAFE_NO_PADDING);
  out.resize(out.find('\0'));
  return out;
}

std::string random_token() {
  if (sodium_init() < 0)
    throw std::runtime_error("libsodium failed to initialise");
  std::array<unsigned char, 32> bytes{};
  randombytes_buf(bytes.data(), bytes.size());
  return base64url(bytes.data(), bytes.size());
}

bool is_base64url_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_';
}

}  // namespace

std::string pkce_challenge(std::string_view verifier) {
  std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
  crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(verifier.data()),
                     verifier.size());
  return base64url(digest.data(), digest.size());
}

bool is_pkce_challenge(std::string_view text) {
  return text.size() == 43 && std::all_of(text.begin(), text.end(), is_base64url_char);
}

Result<std::string> SignInDesk::issue_ticket(std::string_view challenge, std::string_view name,
                                             Clock::time_point now) {
  if (!is_pkce_challenge(challenge)) {
    return make_error("The desktop challenge is missing or is not 43 URL-safe base64 characters.");
  }
  std::string ticket = random_token();
  std::lock_guard lock(mutex_);
  std::erase_if(tickets_,
                [now](const auto& entry) { return now - entry.second.issued >= kTicketLifetime; });
  tickets_[ticket] = Ticket{std::string(challenge), std::string(name), now};
  return ticket;
}

Result<std::string> SignInDesk::redeem(std::string_view ticket, std::string_view verifier,
                                       Clock::time_point now) {
  Ticket entry;
  {
    std::lock_guard lock(mutex_);
    auto found = tickets_.find(ticket);
    if (found == tickets_.end())
      return make_error("Unknown or already used ticket.");
    entry = std::move(found->second);
    tickets_.erase(found);
  }
  if (now - entry.issued >= kTicketLifetime)
    return make_error("The ticket has expired.");
  if (pkce_challenge(verifier) != entry.challenge) {
    return make_error("The verifier does not match the challenge of the sign-in request.");
  }
  return entry.name;
}

std::string SignInDesk::open_session(std::string name) {
  std::string id = random_token();
  std::lock_guard lock(mutex_);
  sessions_[id] = std::move(name);
  return id;
}

std::optional<std::string> SignInDesk::session_name(std::string_view id) const {
  std::lock_guard lock(mutex_);
  auto found = sessions_.find(id);
  if (found == sessions_.end())
    return std::nullopt;
  return found->second;
}

}  // namespace tandemo_helper::dev_service
