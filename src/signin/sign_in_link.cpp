#include "signin/sign_in_link.h"

#include <algorithm>

#include "base/utf8.h"
#include "url/url_percent_encode.h"

namespace tandemo_helper {
namespace {

// Form decoding of one name or value. An escape that is not two hex digits stays as it is.
std::string form_decode(std::string_view text) {
  // As the URL Standard's urlencoded parser: "+" becomes a space first, so "%2B" stays a plus.
  std::string spaced(text);
  std::replace(spaced.begin(), spaced.end(), '+', ' ');
  return code_points_to_utf8(utf8_to_code_points(url_detail::percent_decode(spaced)));
}

bool is_ticket_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_';
}

}  // namespace

std::optional<std::string> ticket_from_query(std::string_view query) {
  while (!query.empty()) {
    const std::size_t amp = query.find('&');
    const std::string_view piece = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    if (piece.empty())
      continue;
    const std::size_t eq = piece.find('=');
    const std::string_view name = piece.substr(0, eq);
    const std::string_view value =
        eq == std::string_view::npos ? std::string_view() : piece.substr(eq + 1);
    if (form_decode(name) == "ticket")
      return form_decode(value);
  }
  return std::nullopt;
}

bool is_well_formed_ticket(std::string_view ticket) {
  return ticket.size() <= kMaxTicketBytes &&
         std::all_of(ticket.begin(), ticket.end(), is_ticket_char);
}

std::string form_encode(std::string_view value) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    if (is_ticket_char(c) || c == '*' || c == '.') {
      out += c;
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    }
  }
  return out;
}

}  // namespace tandemo_helper
