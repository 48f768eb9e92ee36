/*
 * Parses, prints and orders semantic versions. SemVer::parse cuts the text at "+" and "-", reads
 * the three numbers with parse_number and has check_identifiers test the remaining parts. The
 * comparison goes through the numbers, then the pre-release, then the build part, using
 * compare_identifiers for the dotted lists. It relies on what parsing established, such as an
 * empty string meaning that a part is absent.
 */
#include "update/semver.h"

#include <algorithm>
#include <vector>

namespace tandemo_helper {
namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}
bool is_identifier_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}
bool is_numeric(std::string_view id) {
  return !id.empty() && std::all_of(id.begin(), id.end(), is_digit);
}

// Returns at least one part and keeps empty ones: "" gives one empty part and "1..2" gives "1", ""
// and "2". Callers depend on this to notice missing numbers and identifiers.
std::vector<std::string_view> split_dots(std::string_view text) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (true) {
    const size_t dot = text.find('.', start);
    parts.push_back(text.substr(start, dot == std::string_view::npos ? dot : dot - start));
    if (dot == std::string_view::npos)
      return parts;
    start = dot + 1;
  }
}

Result<uint64_t> parse_number(std::string_view text, const char* what) {
  if (text.empty())
    return make_error(std::string("empty ") + what + " version number");
  if (!is_numeric(text)) {
    return make_error(std::string("unexpected character in ") + what + " version number");
  }
  // A single "0" is valid, "01" is not.
  if (text.size() > 1 && text[0] == '0') {
    return make_error(std::string("invalid leading zero in ") + what + " version number");
  }
  uint64_t value = 0;
  for (char c : text) {
    const auto digit = static_cast<uint64_t>(c - '0');
    // Tests before multiplying, since unsigned overflow would wrap silently. After
    // 1844674407370955161 a digit 5 still fits and gives UINT64_MAX, but for 6 the limit drops to
    // 1844674407370955160 and the number is refused.
    if (value > (UINT64_MAX - digit) / 10) {
      return make_error(std::string("value of ") + what + " version number exceeds u64::MAX");
    }
    value = value * 10 + digit;
  }
  return value;
}

Result<void> check_identifiers(std::string_view text, bool pre_release) {
  const char* what = pre_release ? "pre-release" : "build metadata";
  for (std::string_view id : split_dots(text)) {
    if (id.empty())
      return make_error(std::string("empty identifier segment in ") + what);
    if (!std::all_of(id.begin(), id.end(), is_identifier_char)) {
      return make_error(std::string("unexpected character in ") + what + " identifier");
    }
    // Applies only to all-digit identifiers of a pre-release: "01" is refused there, while "01a"
    // passes, and so does "01" in build metadata.
    if (pre_release && is_numeric(id) && id.size() > 1 && id[0] == '0') {
      return make_error("invalid leading zero in pre-release identifier");
    }
  }
  return {};
}

// Numeric identifiers compare numerically (by length first, as leading zeros are handled by the
// text tie-break), numeric ones sort before alphanumeric ones, the rest compares as ASCII text,
// and a shorter list that is a prefix of a longer one sorts first.
std::strong_ordering compare_identifiers(std::string_view a, std::string_view b) {
  const auto left = split_dots(a);
  const auto right = split_dots(b);
  for (size_t i = 0; i < left.size() && i < right.size(); ++i) {
    const bool left_numeric = is_numeric(left[i]);
    const bool right_numeric = is_numeric(right[i]);
    if (left_numeric != right_numeric) {
      return left_numeric ? std::strong_ordering::less : std::strong_ordering::greater;
    }
    if (left_numeric) {
      // Identifiers can be longer than a uint64_t holds, so they are compared as text without
      // leading zeros: "10" beats "9" by length. For "0" the search finds nothing, min() turns
      // npos into the size, and the empty result sorts below "1".
      std::string_view l = left[i].substr(std::min(left[i].find_first_not_of('0'), left[i].size()));
      std::string_view r =
          right[i].substr(std::min(right[i].find_first_not_of('0'), right[i].size()));
      if (l.size() != r.size())
        return l.size() <=> r.size();
      if (auto c = l.compare(r); c != 0)
        return c <=> 0;
      // Equal values spelled differently ("01" and "1" in build metadata): text decides.
      if (auto c = left[i].compare(right[i]); c != 0)
        return c <=> 0;
    } else if (auto c = left[i].compare(right[i]); c != 0) {
      return c <=> 0;
    }
  }
  // All shared positions were equal, so the count decides: "alpha" sorts before "alpha.1".
  return left.size() <=> right.size();
}

}  // namespace

Result<SemVer> SemVer::parse(std::string_view text) {
  if (text.empty())
    return make_error("empty string, expected a semver version");
  std::string_view rest = text;
  std::string_view build;
  // The "+" has to be cut off first, because build metadata may contain "-": "1.0.0+a-b" has no
  // pre-release. A second "+" stays in the build part and is refused as an identifier character.
  if (const size_t plus = rest.find('+'); plus != std::string_view::npos) {
    build = rest.substr(plus + 1);
    rest = rest.substr(0, plus);
    // Refused here because further down an empty part means that none was given, so "1.0.0+" would
    // pass as "1.0.0".
    if (build.empty())
      return make_error("empty identifier segment in build metadata");
  }
  std::string_view pre;
  // Cuts at the first "-" only, so "1.0.0-a-b" has the pre-release "a-b".
  if (const size_t dash = rest.find('-'); dash != std::string_view::npos) {
    pre = rest.substr(dash + 1);
    rest = rest.substr(0, dash);
    if (pre.empty())
      return make_error("empty identifier segment in pre-release identifier");
  }
  const auto numbers = split_dots(rest);
  if (numbers.size() != 3) {
    return make_error(numbers.size() < 3 ? "unexpected end of input while parsing version number"
                                         : "unexpected character '.' after patch version number");
  }
  SemVer version;
  static constexpr const char* kNames[] = {"major", "minor", "patch"};
  uint64_t* fields[] = {&version.major, &version.minor, &version.patch};
  // The names, fields and parts share one index, so their order must stay the same.
  for (size_t i = 0; i < 3; ++i) {
    auto number = parse_number(numbers[i], kNames[i]);
    if (!number)
      return number.error();
    *fields[i] = *number;
  }
  if (!pre.empty()) {
    if (auto ok = check_identifiers(pre, true); !ok)
      return ok.error();
    version.pre = std::string(pre);
  }
  if (!build.empty()) {
    if (auto ok = check_identifiers(build, false); !ok)
      return ok.error();
    version.build = std::string(build);
  }
  return version;
}

Result<SemVer> SemVer::parse_lenient(std::string_view text) {
  const size_t start = text.find_first_not_of('v');
  // Text made only of "v" becomes empty and fails in parse. An uppercase "V" is not removed.
  return parse(start == std::string_view::npos ? std::string_view() : text.substr(start));
}

// Gives back the exact text that parse accepted, because the numbers cannot have leading zeros and
// the other parts are stored unchanged.
std::string SemVer::to_string() const {
  std::string out =
      std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  if (!pre.empty())
    out += "-" + pre;
  if (!build.empty())
    out += "+" + build;
  return out;
}

std::strong_ordering SemVer::operator<=>(const SemVer& other) const {
  if (auto c = major <=> other.major; c != 0)
    return c;
  if (auto c = minor <=> other.minor; c != 0)
    return c;
  if (auto c = patch <=> other.patch; c != 0)
    return c;
  // A release sorts after every pre-release of the same numbers.
  if (pre.empty() != other.pre.empty()) {
    // 1.0.0-rc.1 is less than 1.0.0, so the version without a pre-release is the greater one.
    return pre.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  }
  if (!pre.empty()) {
    if (auto c = compare_identifiers(pre, other.pre); c != 0)
      return c;
  }
  // The opposite of the pre-release rule: 1.0.0 sorts before 1.0.0+1. operator== uses this
  // ordering, so the two are also unequal.
  if (build.empty() != other.build.empty()) {
    return build.empty() ? std::strong_ordering::less : std::strong_ordering::greater;
  }
  if (!build.empty())
    return compare_identifiers(build, other.build);
  return std::strong_ordering::equal;
}

}  // namespace tandemo_helper
