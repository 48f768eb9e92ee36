// The basic URL parser of the URL Standard, without a state override (this program never
// edits a URL component in place; it only parses and serialises).

#include <optional>
#include <string>
#include <string_view>

#include "base/utf8.h"
#include "url/url.h"
#include "url/url_host.h"
#include "url/url_percent_encode.h"

namespace tandemo_helper {

using url_detail::append_percent_encoded;
using url_detail::EncodeSet;

namespace {

constexpr char32_t kEof = 0xFFFFFFFF;

bool is_ascii_alpha(char32_t c) {
  return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z');
}
bool is_ascii_digit(char32_t c) {
  return c >= U'0' && c <= U'9';
}
char32_t ascii_lower(char32_t c) {
  return c >= U'A' && c <= U'Z' ? c + (U'a' - U'A') : c;
}

bool is_special_scheme(std::string_view scheme) {
  return scheme == "ftp" || scheme == "file" || scheme == "http" || scheme == "https" ||
         scheme == "ws" || scheme == "wss";
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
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

bool is_single_dot_segment(std::string_view s) {
  return s == "." || equals_ignoring_ascii_case(s, "%2e");
}

bool is_double_dot_segment(std::string_view s) {
  return s == ".." || equals_ignoring_ascii_case(s, ".%2e") ||
         equals_ignoring_ascii_case(s, "%2e.") || equals_ignoring_ascii_case(s, "%2e%2e");
}

bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(static_cast<unsigned char>(s[0])) &&
         (s[1] == ':' || s[1] == '|');
}

bool is_normalized_windows_drive_letter(std::string_view s) {
  return is_windows_drive_letter(s) && s[1] == ':';
}

bool starts_with_windows_drive_letter(std::u32string_view s) {
  if (s.size() < 2 || !is_ascii_alpha(s[0]) || (s[1] != U':' && s[1] != U'|'))
    return false;
  if (s.size() == 2)
    return true;
  return s[2] == U'/' || s[2] == U'\\' || s[2] == U'?' || s[2] == U'#';
}

size_t code_point_count(std::string_view utf8) {
  size_t count = 0;
  for (char c : utf8) {
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80)
      ++count;
  }
  return count;
}

// Leading and trailing C0 controls and spaces go, as do tabs and newlines anywhere.
std::u32string preprocess(std::string_view input) {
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

}  // namespace

class UrlParser {
 public:
  UrlParser(std::string_view input, const Url* base) : input_(preprocess(input)), base_(base) {}

  Result<Url> run();

 private:
  // The states of the URL Standard's basic URL parser.
  enum class State {
    kSchemeStart,
    kScheme,
    kNoScheme,
    kSpecialRelativeOrAuthority,
    kPathOrAuthority,
    kRelative,
    kRelativeSlash,
    kSpecialAuthoritySlashes,
    kSpecialAuthorityIgnoreSlashes,
    kAuthority,
    kHost,
    kPort,
    kFile,
    kFileSlash,
    kFileHost,
    kPathStart,
    kPath,
    kOpaquePath,
    kQuery,
    kFragment,
  };

  char32_t at(size_t i) const { return i < input_.size() ? input_[i] : kEof; }
  std::u32string_view from_pointer() const {
    const auto here = static_cast<size_t>(pointer_);
    return here < input_.size() ? std::u32string_view(input_).substr(here) : std::u32string_view();
  }
  bool special() const { return is_special_scheme(url_.scheme_); }
  bool base_is_file() const { return base_ != nullptr && base_->scheme_ == "file"; }

  void shorten_path() {
    auto& path = url_.path_;
    if (url_.scheme_ == "file" && path.size() == 1 && is_normalized_windows_drive_letter(path[0])) {
      return;
    }
    if (!path.empty())
      path.pop_back();
  }

  // Each returns an error to stop parsing, or nothing to go on.
  std::optional<Error> step(char32_t c);
  std::optional<Error> scheme_start(char32_t c);
  std::optional<Error> scheme(char32_t c);
  std::optional<Error> no_scheme(char32_t c);
  void relative(char32_t c);
  void relative_slash(char32_t c);
  std::optional<Error> authority(char32_t c);
  std::optional<Error> host(char32_t c);
  std::optional<Error> port(char32_t c);
  void file(char32_t c);
  void file_slash(char32_t c);
  std::optional<Error> file_host(char32_t c);
  void path_start(char32_t c);
  void path(char32_t c);
  void opaque_path(char32_t c);
  void query(char32_t c);

  std::u32string input_;
  const Url* base_;
  Url url_;
  State state_ = State::kSchemeStart;
  std::string buffer_;
  bool at_sign_seen_ = false;
  bool inside_brackets_ = false;
  bool password_token_seen_ = false;
  long pointer_ = 0;
};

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

Result<Url> Url::parse(std::string_view input, const Url* base) {
  return UrlParser(input, base).run();
}

}  // namespace tandemo_helper
