#include "url/url.h"

#include <string>

namespace tandemo_helper {
namespace {

// An origin that is a tuple; nullopt stands for an opaque origin.
struct TupleOrigin {
  std::string scheme;
  std::string host;
  std::optional<uint16_t> port;
  bool operator==(const TupleOrigin&) const = default;
};

std::optional<TupleOrigin> tuple_origin(const Url& url) {
  const std::string& scheme = url.scheme();
  if (scheme == "blob") {
    // A blob URL made by a page carries the creating page's URL as its path.
    auto inner = Url::parse(url.pathname());
    if (inner && (inner->scheme() == "http" || inner->scheme() == "https")) {
      return tuple_origin(*inner);
    }
    return std::nullopt;
  }
  if (scheme == "ftp" || scheme == "http" || scheme == "https" || scheme == "ws" ||
      scheme == "wss") {
    return TupleOrigin{scheme, url.hostname(), url.port_number()};
  }
  return std::nullopt;
}

}  // namespace

std::optional<uint16_t> Url::default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws")
    return 80;
  if (scheme == "https" || scheme == "wss")
    return 443;
  if (scheme == "ftp")
    return 21;
  return std::nullopt;
}

bool Url::is_special() const {
  return scheme_ == "ftp" || scheme_ == "file" || scheme_ == "http" || scheme_ == "https" ||
         scheme_ == "ws" || scheme_ == "wss";
}

std::string Url::href() const {
  std::string out = scheme_ + ":";
  if (host_) {
    out += "//";
    if (!username_.empty() || !password_.empty()) {
      out += username_;
      if (!password_.empty())
        out += ":" + password_;
      out += "@";
    }
    out += host();
  } else if (!opaque_path_ && path_.size() > 1 && path_[0].empty()) {
    // Without this, a path starting with an empty segment would read back as a host.
    out += "/.";
  }
  out += pathname();
  if (query_)
    out += "?" + *query_;
  if (fragment_)
    out += "#" + *fragment_;
  return out;
}

std::string Url::origin() const {
  const auto tuple = tuple_origin(*this);
  if (!tuple)
    return "null";
  std::string out = tuple->scheme + "://" + tuple->host;
  if (tuple->port)
    out += ":" + std::to_string(*tuple->port);
  return out;
}

std::string Url::protocol() const {
  return scheme_ + ":";
}

std::string Url::host() const {
  if (!host_)
    return "";
  if (!port_)
    return *host_;
  return *host_ + ":" + std::to_string(*port_);
}

std::string Url::hostname() const {
  return host_.value_or("");
}

std::string Url::port() const {
  return port_ ? std::to_string(*port_) : "";
}

std::string Url::pathname() const {
  if (opaque_path_)
    return *opaque_path_;
  std::string out;
  for (const std::string& segment : path_)
    out += "/" + segment;
  return out;
}

std::string Url::search() const {
  return query_ && !query_->empty() ? "?" + *query_ : std::string();
}

std::string Url::hash() const {
  return fragment_ && !fragment_->empty() ? "#" + *fragment_ : std::string();
}

bool Url::has_tuple_origin() const {
  return tuple_origin(*this).has_value();
}

bool Url::same_origin(const Url& other) const {
  const auto mine = tuple_origin(*this);
  return mine && mine == tuple_origin(other);
}

Result<Url> Url::join_path(std::string_view absolute_path) const {
  if (!can_be_base())
    return Error{"URL cannot be a base"};
  // "//host" or "/\host" would replace the host rather than the path.
  if (absolute_path.empty() || absolute_path[0] != '/' ||
      (absolute_path.size() > 1 &&
       (absolute_path[1] == '/' || (is_special() && absolute_path[1] == '\\')))) {
    return Error{"not an absolute path"};
  }
  return parse(absolute_path, this);
}

OriginPattern::OriginPattern(std::string_view origin) {
  auto parsed = Url::parse(origin);
  if (parsed && parsed->has_tuple_origin() && parsed->scheme() != "blob") {
    text_ = parsed->origin() + "/*";
    origin_ = std::move(*parsed);
  } else {
    // Never matches; the text still shows what was asked for.
    text_ = std::string(origin) + "/*";
  }
}

bool OriginPattern::matches(const Url& url) const {
  // A URL pattern compares the URL's own scheme, host and port, so "blob:https://..." is not
  // on the "https:" origin's pattern even though its origin is.
  return origin_ && url.scheme() == origin_->scheme() && url.has_host() &&
         url.hostname() == origin_->hostname() && url.port_number() == origin_->port_number();
}

bool OriginPattern::matches(std::string_view url) const {
  auto parsed = Url::parse(url);
  return parsed && matches(*parsed);
}

}  // namespace tandemo_helper
