#pragma once

// Semantic versions (semver.org 2.0.0) as release manifests and signed trusted comments carry
// them. Ordering follows the precedence rules, with the build part as a last tie-break so that
// two versions compare equal only when every part is equal.

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"

namespace tandemo_helper {

struct SemVer {
  uint64_t major = 0;
  uint64_t minor = 0;
  uint64_t patch = 0;
  std::string pre;    // dot-separated identifiers, "" when absent
  std::string build;  // dot-separated identifiers, "" when absent

  // Strict parse of "major.minor.patch[-pre][+build]"; no leading "v", no spaces.
  static Result<SemVer> parse(std::string_view text);
  // As `parse`, after removing every leading "v".
  static Result<SemVer> parse_lenient(std::string_view text);

  std::string to_string() const;

  std::strong_ordering operator<=>(const SemVer& other) const;
  bool operator==(const SemVer& other) const { return (*this <=> other) == 0; }
};

}  // namespace tandemo_helper
