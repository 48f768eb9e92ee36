#pragma once

// The updater's HTTP GET over libcurl. Certificate and host-name checks stay on unless the
// updater settings' dangerous switches say otherwise. A transfer has no time limit, however long
// it takes, but one during which nothing arrives for the stall limit is given up.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"

namespace tandemo_helper {

struct HttpOptions {
  // Off: only https, on the first request and on every redirect. A manifest or package reached
  // in clear text could be answered by anyone on the path ("no update" for ever).
  bool allow_plain_http = false;
  bool accept_invalid_certs = false;
  bool accept_invalid_hostnames = false;
  // Extra trust anchors (PEM). The program leaves it empty and uses the system store; tests and
  // the release tool point it at a private test authority.
  std::string ca_file;
  std::string user_agent;
  // Nothing received for this long ends the transfer with an error; zero waits for ever.
  std::chrono::seconds stall_limit{0};
  // Called for every piece of a 2xx body with its length and the announced Content-Length.
  std::function<void(size_t chunk_length, std::optional<uint64_t> content_length)> on_chunk;
};

struct HttpResponse {
  long status = 0;
  // Empty when the status is outside 200-299: such a body is not read.
  std::vector<uint8_t> body;
  // Set when a 2xx answer arrived but its body could not be read to the end; such an answer is
  // neither a transport failure nor a usable body.
  std::optional<Error> body_error;
};

// GET with the given Accept header and the options' User-Agent. Transport failures (DNS,
// connection, TLS) come back as errors carrying the HTTP client's message; a plain http address
// (given or redirected to) that the options do not allow is refused before any request to it.
Result<HttpResponse> http_get(const std::string& url, const std::string& accept,
                              const HttpOptions& options);

// "404 Not Found": the numeric status, a space and the standard reason phrase.
std::string http_status_text(long status);

}  // namespace tandemo_helper
