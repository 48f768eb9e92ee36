/*
 * Performs one blocking GET with libcurl and sorts the outcome into three cases: an error when the
 * request failed, a response with body_error when the body could not be completed, and a plain
 * response otherwise. http_get sets up the handle and a Transfer; libcurl then passes each piece
 * of the body to on_body, and the flags it leaves in the Transfer decide how the result code is
 * read afterwards. http_status_text stands apart and only turns a status number into text.
 */
#include "update/http_client.h"

#include <curl/curl.h>

#include <limits>
#include <memory>
#include <new>

#include "base/handle.h"

namespace tandemo_helper {
namespace {

bool init_curl() {
  // The static runs libcurl's global set-up once, even when several threads arrive together, and
  // keeps the result: a failed set-up is not tried again.
  static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  return ready;
}

// The state http_get and on_body share through CURLOPT_WRITEDATA. It lives on http_get's stack,
// and both pointers are borrowed for the length of the transfer.
struct Transfer {
  CURL* handle = nullptr;
  const HttpOptions* options = nullptr;
  HttpResponse response;
  // Tells a stop made on purpose from other write failures, since both end as CURLE_WRITE_ERROR.
  bool refused_body = false;
  bool out_of_memory = false;
  // Set at the first piece of a body, whatever the status; a failure before that counts as a
  // failed request.
  bool started = false;
  std::optional<uint64_t> content_length;
};

// libcurl's write callback. Returning the full byte count accepts the piece; CURL_WRITEFUNC_ERROR
// ends curl_easy_perform with CURLE_WRITE_ERROR.
size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const size_t bytes = size * count;
  // The status and length are looked up once, at the first piece, when the headers are complete.
  // libcurl does not hand over the bodies of redirects it follows, so this is the final answer's
  // status.
  if (!transfer.started) {
    transfer.started = true;
    long status = 0;
    curl_easy_getinfo(transfer.handle, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200 || status > 299) {
      // Error bodies are never used; stop here instead of downloading them.
      transfer.refused_body = true;
      return CURL_WRITEFUNC_ERROR;
    }
    // libcurl reports -1 when the server announced no length; content_length then stays empty.
    curl_off_t length = -1;
    curl_easy_getinfo(transfer.handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    if (length >= 0)
      transfer.content_length = static_cast<uint64_t>(length);
    // Reserving the announced size up front keeps the body in one buffer without the copies of
    // repeated growth. A lying Content-Length only costs the reservation.
    constexpr curl_off_t kMaxReserve = curl_off_t{1} << 30;
    // A body announced as larger than 1 GiB is not refused, it just grows piece by piece.
    if (length > 0 && length <= kMaxReserve) {
      try {
        transfer.response.body.reserve(static_cast<size_t>(length));
      } catch (const std::bad_alloc&) {
        // Growing piece by piece may still fit.
      }
    }
  }
  const auto* begin = reinterpret_cast<const uint8_t*>(data);
  try {
    transfer.response.body.insert(transfer.response.body.end(), begin, begin + bytes);
  } catch (const std::bad_alloc&) {
    // No exception may cross libcurl's C frames.
    transfer.out_of_memory = true;
    return CURL_WRITEFUNC_ERROR;
  }
  // Reports only bytes that are already stored, on the thread that called http_get.
  if (transfer.options->on_chunk)
    transfer.options->on_chunk(bytes, transfer.content_length);
  return bytes;
}

}  // namespace

Result<HttpResponse> http_get(const std::string& url, const std::string& accept,
                              const HttpOptions& options) {
  if (!init_curl())
    return make_error("failed to initialise the HTTP client");
  Handle<CURL, curl_easy_cleanup> handle(curl_easy_init());
  if (!handle)
    return make_error("failed to create an HTTP request");
  CURL* curl = handle.get();

  // libcurl keeps a pointer to this list and does not copy it, so it must live until the transfer
  // is over.
  Handle<curl_slist, curl_slist_free_all> headers;
  const std::string accept_header = "Accept: " + accept;
  // The append returns the head of the list, or null when it fails, which the next check catches.
  headers.reset(curl_slist_append(headers.release(), accept_header.c_str()));
  if (!headers)
    return make_error("failed to create an HTTP request");

  Transfer transfer;
  transfer.handle = curl;
  transfer.options = &options;
  // libcurl writes a more precise message here than the result code gives, but may leave it empty;
  // the code's general text is used then. The buffer must outlive the transfer.
  char error_buffer[CURL_ERROR_SIZE] = {};
  const std::string& user_agent = options.user_agent;

  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(curl, CURLOPT_USERAGENT, user_agent.c_str());
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_buffer);
  // Keeps libcurl from using signals for its timeouts, which would disturb a program with several
  // threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  // Only web protocols, on the first request and on every redirect; plain http only where the
  // development switch allows it.
  const char* protocols = options.allow_plain_http ? "http,https" : "https";
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, protocols);
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  // An eleventh redirect ends the transfer with an error.
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, options.accept_invalid_certs ? 0L : 1L);
  // 2 demands that the certificate names the requested host; 0 drops that check.
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, options.accept_invalid_hostnames ? 0L : 2L);
  if (!options.ca_file.empty())
    curl_easy_setopt(curl, CURLOPT_CAINFO, options.ca_file.c_str());
  // A stall is less than one byte a second for the whole limit, so a slow transfer that keeps
  // moving goes on.
  if (options.stall_limit.count() > 0) {
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(options.stall_limit.count()));
  }
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);

  const CURLcode code = curl_easy_perform(curl);
  // Read after failures too, so that a response with body_error still carries its status. It is 0
  // when no answer arrived.
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &transfer.response.status);
  // The two flags must be looked at before the general error branch: both stops come back as
  // CURLE_WRITE_ERROR, and that branch would report a plain 404 with a body as a broken one.
  if (code == CURLE_WRITE_ERROR && transfer.refused_body) {
    transfer.response.body.clear();
    return std::move(transfer.response);
  }
  if (transfer.out_of_memory) {
    // The part received so far is dropped, so it cannot be taken for a whole body.
    transfer.response.body.clear();
    transfer.response.body_error =
        make_error("error reading response body for url (" + url + "): out of memory");
    return std::move(transfer.response);
  }
  if (code == CURLE_UNSUPPORTED_PROTOCOL && !options.allow_plain_http) {
    char* refused = nullptr;
    curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &refused);
    // When libcurl has no redirect address on record, the given url is named as the refused one.
    const std::string target = refused != nullptr ? refused : url;
    return make_error("error sending request for url (" + url + "): refused to fetch " + target +
                      ": updates travel over https only");
  }
  if (code != CURLE_OK) {
    const std::string message = error_buffer[0] != '\0' ? error_buffer : curl_easy_strerror(code);
    // A connection closed after 400 of 1000 announced bytes ends here, with the status kept and
    // the partial body dropped. Closed before the first byte of the body, it becomes an error
    // instead.
    if (transfer.started) {
      transfer.response.body.clear();
      transfer.response.body_error =
          make_error("error reading response body for url (" + url + "): " + message);
      return std::move(transfer.response);
    }
    return make_error("error sending request for url (" + url + "): " + message);
  }
  // An answer outside 2xx that has no body, such as 304, never reaches on_body and arrives here
  // with CURLE_OK. It is returned as a response, so callers must check the status themselves.
  if (transfer.response.status < 200 || transfer.response.status > 299) {
    transfer.response.body.clear();
  }
  // A member of a local variable is not moved implicitly; without std::move the whole body would
  // be copied.
  return std::move(transfer.response);
}

// The phrase comes from this table and not from the server's status line.
std::string http_status_text(long status) {
  const char* reason = "<unknown status code>";
  switch (status) {
    case 100:
      reason = "Continue";
      break;
    case 101:
      reason = "Switching Protocols";
      break;
    case 102:
      reason = "Processing";
      break;
    case 200:
      reason = "OK";
      break;
    case 201:
      reason = "Created";
      break;
    case 202:
      reason = "Accepted";
      break;
    case 203:
      reason = "Non Authoritative Information";
      break;
    case 204:
      reason = "No Content";
      break;
    case 205:
      reason = "Reset Content";
      break;
    case 206:
      reason = "Partial Content";
      break;
    case 207:
      reason = "Multi-Status";
      break;
    case 208:
      reason = "Already Reported";
      break;
    case 226:
      reason = "IM Used";
      break;
    case 300:
      reason = "Multiple Choices";
      break;
    case 301:
      reason = "Moved Permanently";
      break;
    case 302:
      reason = "Found";
      break;
    case 303:
      reason = "See Other";
      break;
    case 304:
      reason = "Not Modified";
      break;
    case 305:
      reason = "Use Proxy";
      break;
    case 307:
      reason = "Temporary Redirect";
      break;
    case 308:
      reason = "Permanent Redirect";
      break;
    case 400:
      reason = "Bad Request";
      break;
    case 401:
      reason = "Unauthorized";
      break;
    case 402:
      reason = "Payment Required";
      break;
    case 403:
      reason = "Forbidden";
      break;
    case 404:
      reason = "Not Found";
      break;
    case 405:
      reason = "Method Not Allowed";
      break;
    case 406:
      reason = "Not Acceptable";
      break;
    case 407:
      reason = "Proxy Authentication Required";
      break;
    case 408:
      reason = "Request Timeout";
      break;
    case 409:
      reason = "Conflict";
      break;
    case 410:
      reason = "Gone";
      break;
    case 411:
      reason = "Length Required";
      break;
    case 412:
      reason = "Precondition Failed";
      break;
    case 413:
      reason = "Payload Too Large";
      break;
    case 414:
      reason = "URI Too Long";
      break;
    case 415:
      reason = "Unsupported Media Type";
      break;
    case 416:
      reason = "Range Not Satisfiable";
      break;
    case 417:
      reason = "Expectation Failed";
      break;
    case 418:
      reason = "I'm a teapot";
      break;
    case 421:
      reason = "Misdirected Request";
      break;
    case 422:
      reason = "Unprocessable Entity";
      break;
    case 423:
      reason = "Locked";
      break;
    case 424:
      reason = "Failed Dependency";
      break;
    case 426:
      reason = "Upgrade Required";
      break;
    case 428:
      reason = "Precondition Required";
      break;
    case 429:
      reason = "Too Many Requests";
      break;
    case 431:
      reason = "Request Header Fields Too Large";
      break;
    case 451:
      reason = "Unavailable For Legal Reasons";
      break;
    case 500:
      reason = "Internal Server Error";
      break;
    case 501:
      reason = "Not Implemented";
      break;
    case 502:
      reason = "Bad Gateway";
      break;
    case 503:
      reason = "Service Unavailable";
      break;
    case 504:
      reason = "Gateway Timeout";
      break;
    case 505:
      reason = "HTTP Version Not Supported";
      break;
    case 506:
      reason = "Variant Also Negotiates";
      break;
    case 507:
      reason = "Insufficient Storage";
      break;
    case 508:
      reason = "Loop Detected";
      break;
    case 510:
      reason = "Not Extended";
      break;
    case 511:
      reason = "Network Authentication Required";
      break;
    // Unlisted numbers keep the placeholder: 299 gives "299 <unknown status code>", and so does 0
    // with its own number.
    default:
      break;
  }
  return std::to_string(status) + " " + reason;
}

}  // namespace tandemo_helper
