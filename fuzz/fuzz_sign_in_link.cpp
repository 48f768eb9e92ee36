// The query of a sign-in link as the browser hands it over. A ticket the sign-in accepts is sent
// on to the service as it is: encoding it for the completion page's query changes nothing.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "signin/sign_in_link.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view query(reinterpret_cast<const char*>(data), size);
  const auto ticket = tandemo_helper::ticket_from_query(query);
  if (ticket && tandemo_helper::is_well_formed_ticket(*ticket) &&
      tandemo_helper::form_encode(*ticket) != *ticket) {
    std::abort();
  }
  return 0;
}
