// The URL parser's authority states (user information, host, port) and those of file URLs, whose
// host comes right after the scheme.

#include <optional>
#include <string>

#include "base/utf8.h"
#include "url/url_host.h"
#include "url/url_parser.h"
#include "url/url_percent_encode.h"

namespace tandemo_helper {

using url_detail::append_percent_encoded;
using url_detail::EncodeSet;

std::optional<Error> UrlParser::authority(char32_t c) {
  if (c == U'@') {
    if (at_sign_seen_)
      buffer_.insert(0, "%40");
    at_sign_seen_ = true;
    // The buffer holds the user information seen so far; its first ":" splits it.
    for (char32_t cp : utf8_to_code_points(buffer_)) {
      if (cp == U':' && !password_token_seen_) {
        password_token_seen_ = true;
        continue;
      }
      std::string encoded;
      append_utf8(encoded, cp);
      append_percent_encoded(password_token_seen_ ? url_.password_ : url_.username_, encoded,
                             EncodeSet::kUserinfo);
    }
    buffer_.clear();
    return std::nullopt;
  }
  if (c == kEof || c == U'/' || c == U'?' || c == U'#' || (special() && c == U'\\')) {
    if (at_sign_seen_ && buffer_.empty())
      return Error{"missing host"};
    pointer_ -= static_cast<long>(code_point_count(buffer_) + 1);
    buffer_.clear();
    state_ = State::kHost;
    return std::nullopt;
  }
  append_utf8(buffer_, c);
  return std::nullopt;
}

std::optional<Error> UrlParser::host(char32_t c) {
  const bool ends_host =
      c == kEof || c == U'/' || c == U'?' || c == U'#' || (special() && c == U'\\');
  if ((c == U':' && !inside_brackets_) || ends_host) {
    if (buffer_.empty() && (c == U':' || special()))
      return Error{"empty host"};
    auto parsed = url_detail::parse_host(buffer_, !special());
    if (!parsed)
      return parsed.error();
    url_.host_ = std::move(*parsed);
    buffer_.clear();
    if (c == U':') {
      state_ = State::kPort;
    } else {
      state_ = State::kPathStart;
      --pointer_;
    }
    return std::nullopt;
  }
  if (c == U'[')
    inside_brackets_ = true;
  if (c == U']')
    inside_brackets_ = false;
  append_utf8(buffer_, c);
  return std::nullopt;
}

std::optional<Error> UrlParser::port(char32_t c) {
  if (is_ascii_digit(c)) {
    buffer_ += static_cast<char>(c);
    return std::nullopt;
  }
  if (c == kEof || c == U'/' || c == U'?' || c == U'#' || (special() && c == U'\\')) {
    if (!buffer_.empty()) {
      unsigned long value = 0;
      for (char digit : buffer_) {
        value = value * 10 + static_cast<unsigned long>(digit - '0');
        if (value > 65535)
          return Error{"invalid port number"};
      }
      const auto number = static_cast<uint16_t>(value);
      if (Url::default_port(url_.scheme_) == number) {
        url_.port_.reset();
      } else {
        url_.port_ = number;
      }
      buffer_.clear();
    }
    state_ = State::kPathStart;
    --pointer_;
    return std::nullopt;
  }
  return Error{"invalid port number"};
}

void UrlParser::file(char32_t c) {
  url_.scheme_ = "file";
  url_.host_ = std::string();
  if (c == U'/' || c == U'\\') {
    state_ = State::kFileSlash;
    return;
  }
  if (base_is_file()) {
    url_.host_ = base_->host_;
    url_.path_ = base_->path_;
    url_.query_ = base_->query_;
    if (c == U'?') {
      url_.query_ = std::string();
      state_ = State::kQuery;
    } else if (c == U'#') {
      url_.fragment_ = std::string();
      state_ = State::kFragment;
    } else if (c != kEof) {
      url_.query_.reset();
      if (!starts_with_windows_drive_letter(from_pointer())) {
        shorten_path();
      } else {
        url_.path_.clear();
      }
      state_ = State::kPath;
      --pointer_;
    }
    return;
  }
  state_ = State::kPath;
  --pointer_;
}

void UrlParser::file_slash(char32_t c) {
  if (c == U'/' || c == U'\\') {
    state_ = State::kFileHost;
    return;
  }
  if (base_is_file()) {
    url_.host_ = base_->host_;
    if (!starts_with_windows_drive_letter(from_pointer()) && !base_->path_.empty() &&
        is_normalized_windows_drive_letter(base_->path_[0])) {
      url_.path_.push_back(base_->path_[0]);
    }
  }
  state_ = State::kPath;
  --pointer_;
}

std::optional<Error> UrlParser::file_host(char32_t c) {
  if (c == kEof || c == U'/' || c == U'\\' || c == U'?' || c == U'#') {
    --pointer_;
    if (is_windows_drive_letter(buffer_)) {
      // "file://C:/" names a drive, not a host; the buffer carries on into the path.
      state_ = State::kPath;
    } else if (buffer_.empty()) {
      url_.host_ = std::string();
      state_ = State::kPathStart;
    } else {
      auto parsed = url_detail::parse_host(buffer_, false);
      if (!parsed)
        return parsed.error();
      url_.host_ = *parsed == "localhost" ? std::string() : std::move(*parsed);
      buffer_.clear();
      state_ = State::kPathStart;
    }
    return std::nullopt;
  }
  append_utf8(buffer_, c);
  return std::nullopt;
}

}  // namespace tandemo_helper
