#pragma once

// A URL after the WHATWG URL Standard's basic URL parser. No package on our platforms offers a
// WHATWG parser (they follow RFC 3986, which differs on hosts, percent-encoding and dot
// segments), so this one is written here and checked against the web-platform-tests data.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/result.h"

namespace tandemo_helper {

class Url {
 public:
  // Parses `input` against an optional base. The error text explains the failure.
  static Result<Url> parse(std::string_view input, const Url* base = nullptr);

  // Serialisations as the URL Standard (and the URL interface of browsers) give them.
  std::string href() const;
  std::string origin() const;    // "null" for an opaque origin
  std::string protocol() const;  // scheme followed by ":"
  const std::string& scheme() const { return scheme_; }
  const std::string& username() const { return username_; }
  const std::string& password() const { return password_; }
  std::string host() const;      // hostname and ":port" when a port is set
  std::string hostname() const;  // serialised host, "" when there is none
  std::string port() const;      // "" when the port is the default or absent
  std::string pathname() const;
  std::string search() const;  // "" or "?query"
  std::string hash() const;    // "" or "#fragment"

  bool has_host() const { return host_.has_value(); }
  std::optional<uint16_t> port_number() const { return port_; }
  bool is_special() const;
  bool has_opaque_path() const { return opaque_path_.has_value(); }
  // A URL with an opaque path (mailto:, data:) cannot serve as a base.
  bool can_be_base() const { return !has_opaque_path(); }

  // Origin equality: scheme, host and port with the scheme's default filled in. Opaque origins
  // (file:, data:, non-special schemes) never equal anything, themselves included.
  bool same_origin(const Url& other) const;
  bool has_tuple_origin() const;

  // Replaces the path, query and fragment with an absolute path such as "/chat".
  Result<Url> join_path(std::string_view absolute_path) const;

  static std::optional<uint16_t> default_port(std::string_view scheme);

  bool operator==(const Url& other) const { return href() == other.href(); }

 private:
  friend class UrlParser;
  std::string scheme_;
  std::string username_;
  std::string password_;
  std::optional<std::string> host_;  // serialised host
  std::optional<uint16_t> port_;
  std::vector<std::string> path_;
  std::optional<std::string> opaque_path_;
  std::optional<std::string> query_;
  std::optional<std::string> fragment_;
};

// The "origin followed by /*" URL pattern of the access rules: matches any URL on that origin.
class OriginPattern {
 public:
  // `origin` is a serialised tuple origin such as "https://tandemo.app" or "http://127.0.0.1:3031".
  explicit OriginPattern(std::string_view origin);
  bool matches(const Url& url) const;
  bool matches(std::string_view url) const;
  const std::string& text() const { return text_; }  // origin followed by "/*"

 private:
  std::optional<Url> origin_;
  std::string text_;
};

}  // namespace tandemo_helper
