#pragma once

// Recognition of a downloaded installer by its first bytes: a Windows executable (NSIS), an MSI
// package, a zip archive holding one of them, or a Debian package.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/result.h"
#include "platform/installer_launcher.h"

namespace tandemo_helper {

const char* installer_kind_name(InstallerKind kind);  // "nsis", "msi" or "deb"

struct RecognisedInstaller {
  InstallerKind kind;
  // For an installer found in a zip archive: the entry's name and its extracted bytes.
  bool from_archive = false;
  std::string archive_entry;
  std::vector<uint8_t> archive_bytes;
};

// `extract` false only names the archive entry; true also inflates it.
Result<RecognisedInstaller> recognise_installer(std::span<const uint8_t> bytes, bool extract);

}  // namespace tandemo_helper
