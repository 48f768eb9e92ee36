// The URL parser's path, opaque path and query states.

#include <optional>
#include <string>

#include "base/utf8.h"
#include "url/url_parser.h"
#include "url/url_percent_encode.h"

namespace tandemo_helper {

using url_detail::append_percent_encoded;
using url_detail::EncodeSet;

void UrlParser::path_start(char32_t c) {
  if (special()) {
    state_ = State::kPath;
    if (c != U'/' && c != U'\\')
      --pointer_;
  } else if (c == U'?') {
    url_.query_ = std::string();
    state_ = State::kQuery;
  } else if (c == U'#') {
    url_.fragment_ = std::string();
    state_ = State::kFragment;
  } else if (c != kEof) {
    state_ = State::kPath;
    if (c != U'/')
      --pointer_;
  }
}

void UrlParser::path(char32_t c) {
  const bool slash = c == U'/' || (special() && c == U'\\');
  if (!(c == kEof || slash || c == U'?' || c == U'#')) {
    std::string encoded;
    append_utf8(encoded, c);
    append_percent_encoded(buffer_, encoded, EncodeSet::kPath);
    return;
  }
  if (is_double_dot_segment(buffer_)) {
    shorten_path();
    if (!slash)
      url_.path_.emplace_back();
  } else if (is_single_dot_segment(buffer_)) {
    if (!slash)
      url_.path_.emplace_back();
  } else {
    if (url_.scheme_ == "file" && url_.path_.empty() && is_windows_drive_letter(buffer_)) {
      buffer_[1] = ':';
    }
    url_.path_.push_back(std::move(buffer_));
  }
  buffer_.clear();
  if (c == U'?') {
    url_.query_ = std::string();
    state_ = State::kQuery;
  } else if (c == U'#') {
    url_.fragment_ = std::string();
    state_ = State::kFragment;
  }
}

void UrlParser::opaque_path(char32_t c) {
  if (c == U'?') {
    url_.query_ = std::string();
    state_ = State::kQuery;
  } else if (c == U'#') {
    url_.fragment_ = std::string();
    state_ = State::kFragment;
  } else if (c == U' ') {
    // A space right before the query or fragment would otherwise be lost as trailing space
    // when either is removed.
    const char32_t next = at(static_cast<size_t>(pointer_ + 1));
    *url_.opaque_path_ += next == U'?' || next == U'#' ? "%20" : " ";
  } else if (c != kEof) {
    std::string encoded;
    append_utf8(encoded, c);
    append_percent_encoded(*url_.opaque_path_, encoded, EncodeSet::kC0Control);
  }
}

void UrlParser::query(char32_t c) {
  if (c == U'#' || c == kEof) {
    append_percent_encoded(*url_.query_, buffer_,
                           special() ? EncodeSet::kSpecialQuery : EncodeSet::kQuery);
    buffer_.clear();
    if (c == U'#') {
      url_.fragment_ = std::string();
      state_ = State::kFragment;
    }
    return;
  }
  append_utf8(buffer_, c);
}

}  // namespace tandemo_helper
