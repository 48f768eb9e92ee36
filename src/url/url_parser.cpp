#include "url/url_parser.h"

#include <optional>
#include <string>
#include <string_view>

#include "base/utf8.h"
#include "url/url_percent_encode.h"

namespace tandemo_helper {

using url_detail::append_percent_encoded;
using url_detail::EncodeSet;

bool UrlParser::equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size())
    return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(static_cast<unsigned char>(a[i])) !=
        ascii_lower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

bool UrlParser::is_ascii_alpha(char32_t c) {
  return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z');
}
bool UrlParser::is_ascii_digit(char32_t c) {
  return c >= U'0' && c <= U'9';
}
char32_t UrlParser::ascii_lower(char32_t c) {
  return c >= U'A' && c <= U'Z' ? c + (U'a' - U'A') : c;
}

bool UrlParser::is_special_scheme(std::string_view scheme) {
  return scheme == "ftp" || scheme == "file" || scheme == "http" || scheme == "https" ||
         scheme == "ws" || scheme == "wss";
}

bool UrlParser::is_single_dot_segment(std::string_view s) {
  return s == "." || equals_ignoring_ascii_case(s, "%2e");
}

bool UrlParser::is_double_dot_segment(std::string_view s) {
  return s == ".." || equals_ignoring_ascii_case(s, ".%2e") ||
         equals_ignoring_ascii_case(s, "%2e.") || equals_ignoring_ascii_case(s, "%2e%2e");
}

bool UrlParser::is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(static_cast<unsigned char>(s[0])) &&
         (s[1] == ':' || s[1] == '|');
}

bool UrlParser::is_normalized_windows_drive_letter(std::string_view s) {
  return is_windows_drive_letter(s) && s[1] == ':';
}

bool UrlParser::starts_with_windows_drive_letter(std::u32string_view s) {
  if (s.size() < 2 || !is_ascii_alpha(s[0]) || (s[1] != U':' && s[1] != U'|'))
    return false;
  if (s.size() == 2)
    return true;
  return s[2] == U'/' || s[2] == U'\\' || s[2] == U'?' || s[2] == U'#';
}

size_t UrlParser::code_point_count(std::string_view utf8) {
  size_t count = 0;
  for (char c : utf8) {
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80)
      ++count;
  }
  return count;
}

std::u32string UrlParser::preprocess(std::string_view input) {
  const std::u32string decoded = utf8_to_code_points(input);
  size_t begin = 0;
  size_t end = decoded.size();
  while (begin < end && decoded[begin] <= 0x20)
    ++begin;
  while (end > begin && decoded[end - 1] <= 0x20)
    --end;
  std::u32string out;
  out.reserve(end - begin);
  for (size_t i = begin; i < end; ++i) {
    const char32_t c = decoded[i];
    if (c != U'\t' && c != U'\n' && c != U'\r')
      out += c;
  }
  return out;
}

Result<Url> UrlParser::run() {
  for (pointer_ = 0;; ++pointer_) {
    const char32_t c = at(static_cast<size_t>(pointer_));
    if (auto error = step(c))
      return std::move(*error);
    // A state that steps back re-reads the end of input, so the end is where the pointer is.
    if (pointer_ >= static_cast<long>(input_.size()))
      break;
  }
  return std::move(url_);
}

std::optional<Error> UrlParser::step(char32_t c) {
  switch (state_) {
    case State::kSchemeStart:
      return scheme_start(c);
    case State::kScheme:
      return scheme(c);
    case State::kNoScheme:
      return no_scheme(c);
    case State::kSpecialRelativeOrAuthority:
      if (c == U'/' && at(static_cast<size_t>(pointer_ + 1)) == U'/') {
        state_ = State::kSpecialAuthorityIgnoreSlashes;
        ++pointer_;
      } else {
        state_ = State::kRelative;
        --pointer_;
      }
      return std::nullopt;
    case State::kPathOrAuthority:
      if (c == U'/') {
        state_ = State::kAuthority;
      } else {
        state_ = State::kPath;
        --pointer_;
      }
      return std::nullopt;
    case State::kRelative:
      relative(c);
      return std::nullopt;
    case State::kRelativeSlash:
      relative_slash(c);
      return std::nullopt;
    case State::kSpecialAuthoritySlashes:
      state_ = State::kSpecialAuthorityIgnoreSlashes;
      if (c == U'/' && at(static_cast<size_t>(pointer_ + 1)) == U'/') {
        ++pointer_;
      } else {
        --pointer_;
      }
      return std::nullopt;
    case State::kSpecialAuthorityIgnoreSlashes:
      if (c != U'/' && c != U'\\') {
        state_ = State::kAuthority;
        --pointer_;
      }
      return std::nullopt;
    case State::kAuthority:
      return authority(c);
    case State::kHost:
      return host(c);
    case State::kPort:
      return port(c);
    case State::kFile:
      file(c);
      return std::nullopt;
    case State::kFileSlash:
      file_slash(c);
      return std::nullopt;
    case State::kFileHost:
      return file_host(c);
    case State::kPathStart:
      path_start(c);
      return std::nullopt;
    case State::kPath:
      path(c);
      return std::nullopt;
    case State::kOpaquePath:
      opaque_path(c);
      return std::nullopt;
    case State::kQuery:
      query(c);
      return std::nullopt;
    case State::kFragment:
      if (c != kEof) {
        std::string encoded;
        append_utf8(encoded, c);
        append_percent_encoded(*url_.fragment_, encoded, EncodeSet::kFragment);
      }
      return std::nullopt;
  }
  return std::nullopt;
}

std::optional<Error> UrlParser::scheme_start(char32_t c) {
  if (is_ascii_alpha(c)) {
    buffer_ += static_cast<char>(ascii_lower(c));
    state_ = State::kScheme;
  } else {
    state_ = State::kNoScheme;
    --pointer_;
  }
  return std::nullopt;
}

std::optional<Error> UrlParser::scheme(char32_t c) {
  if (is_ascii_alpha(c) || is_ascii_digit(c) || c == U'+' || c == U'-' || c == U'.') {
    buffer_ += static_cast<char>(ascii_lower(c));
    return std::nullopt;
  }
  if (c != U':') {
    // Not a scheme after all: start over as a relative reference.
    buffer_.clear();
    state_ = State::kNoScheme;
    pointer_ = -1;
    return std::nullopt;
  }
  url_.scheme_ = std::move(buffer_);
  buffer_.clear();
  if (url_.scheme_ == "file") {
    state_ = State::kFile;
  } else if (special() && base_ != nullptr && base_->scheme_ == url_.scheme_) {
    state_ = State::kSpecialRelativeOrAuthority;
  } else if (special()) {
    state_ = State::kSpecialAuthoritySlashes;
  } else if (at(static_cast<size_t>(pointer_ + 1)) == U'/') {
    state_ = State::kPathOrAuthority;
    ++pointer_;
  } else {
    url_.opaque_path_ = std::string();
    state_ = State::kOpaquePath;
  }
  return std::nullopt;
}

std::optional<Error> UrlParser::no_scheme(char32_t c) {
  if (base_ == nullptr)
    return Error{"relative URL without a base"};
  if (base_->has_opaque_path()) {
    if (c != U'#')
      return Error{"relative URL with a base that cannot be a base"};
    url_.scheme_ = base_->scheme_;
    url_.opaque_path_ = base_->opaque_path_;
    url_.query_ = base_->query_;
    url_.fragment_ = std::string();
    state_ = State::kFragment;
    return std::nullopt;
  }
  state_ = base_->scheme_ == "file" ? State::kFile : State::kRelative;
  --pointer_;
  return std::nullopt;
}

void UrlParser::relative(char32_t c) {
  url_.scheme_ = base_->scheme_;
  if (c == U'/' || (special() && c == U'\\')) {
    state_ = State::kRelativeSlash;
    return;
  }
  url_.username_ = base_->username_;
  url_.password_ = base_->password_;
  url_.host_ = base_->host_;
  url_.port_ = base_->port_;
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
    shorten_path();
    state_ = State::kPath;
    --pointer_;
  }
}

void UrlParser::relative_slash(char32_t c) {
  if (special() && (c == U'/' || c == U'\\')) {
    state_ = State::kSpecialAuthorityIgnoreSlashes;
  } else if (c == U'/') {
    state_ = State::kAuthority;
  } else {
    url_.username_ = base_->username_;
    url_.password_ = base_->password_;
    url_.host_ = base_->host_;
    url_.port_ = base_->port_;
    state_ = State::kPath;
    --pointer_;
  }
}

Result<Url> Url::parse(std::string_view input, const Url* base) {
  return UrlParser(input, base).run();
}

}  // namespace tandemo_helper
