#pragma once

// The rules of a sign-in link's query and of the ticket it carries.

#include <optional>
#include <string>
#include <string_view>

namespace tandemo_helper {

inline constexpr std::size_t kMaxTicketBytes = 64;

// The value of the first "ticket" pair of `query`, decoded as form encoding ("+" is a space,
// %XX escapes are decoded, invalid UTF-8 becomes U+FFFD). nullopt when there is none.
std::optional<std::string> ticket_from_query(std::string_view query);

// 0 to 64 bytes of "A"–"Z", "a"–"z", "0"–"9", "-" and "_".
bool is_well_formed_ticket(std::string_view ticket);

// application/x-www-form-urlencoded: unreserved bytes as they are, space as "+", the rest %XX.
std::string form_encode(std::string_view value);

}  // namespace tandemo_helper
