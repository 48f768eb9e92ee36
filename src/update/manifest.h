#pragma once

// The release manifest the update endpoint serves: a JSON object naming the newest version and
// where its signed installer is, for every platform or per platform entry.

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "update/semver.h"

namespace tandemo_helper {

struct ManifestEntry {
  std::string url;
  std::string signature;
};

struct ReleaseManifest {
  SemVer version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;  // RFC 3339, already checked
  // When present, the top-level url and signature are ignored.
  std::optional<std::map<std::string, ManifestEntry>> platforms;
  std::optional<std::string> url;
  std::optional<std::string> signature;
};

// Two kinds of failure, because the check treats them differently: a body that is not JSON at
// all ends the check, a JSON value that is not a valid manifest lets the next endpoint be tried.
struct ManifestParseResult {
  std::optional<ReleaseManifest> manifest;
  std::optional<Error> manifest_error;  // valid JSON, invalid manifest
};
Result<ManifestParseResult> parse_release_manifest(std::string_view body);

// Validates an RFC 3339 date-time such as "2026-11-02T10:04:05Z".
Result<void> check_rfc3339(std::string_view text);

}  // namespace tandemo_helper
