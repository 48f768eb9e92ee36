#pragma once

// The basic URL parser of the URL Standard, without a state override (this program never edits a
// URL component in place; it only parses and serialises): one state machine over the input's code
// points. Its states are defined by part: the scheme, relative references and the fragment
// (url_parser.cpp), the authority, hosts and file URLs (url_parser_host.cpp), and the path and
// query (url_parser_path.cpp).

#include <optional>
#include <string>
#include <string_view>

#include "url/url.h"

namespace tandemo_helper {
class UrlParser {
 public:
  UrlParser(std::string_view input, const Url* base) : input_(preprocess(input)), base_(base) {}

  Result<Url> run();

 private:
  static constexpr char32_t kEof = 0xFFFFFFFF;

  // Code points and segments as the states look at them.
  static bool is_ascii_alpha(char32_t c);
  static bool is_ascii_digit(char32_t c);
  static char32_t ascii_lower(char32_t c);
  static bool equals_ignoring_ascii_case(std::string_view a, std::string_view b);
  static bool is_special_scheme(std::string_view scheme);
  // "." and ".." path segments, percent-encoded dots included.
  static bool is_single_dot_segment(std::string_view s);
  static bool is_double_dot_segment(std::string_view s);
  static bool is_windows_drive_letter(std::string_view s);
  static bool is_normalized_windows_drive_letter(std::string_view s);
  static bool starts_with_windows_drive_letter(std::u32string_view s);
  static size_t code_point_count(std::string_view utf8);
  // Leading and trailing C0 controls and spaces go, as do tabs and newlines anywhere.
  static std::u32string preprocess(std::string_view input);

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

}  // namespace tandemo_helper
