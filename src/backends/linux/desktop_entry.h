#pragma once

// The freedesktop side of the URL scheme. Installed from its package, the program relies on the
// packaged desktop file (its MimeType line) and becomes the default handler of
// x-scheme-handler/<scheme> only where the user has chosen none; a user-level entry it wrote
// before is removed. Run from anywhere else (a build tree), it writes a desktop file for itself in
// the user's applications folder, makes it the default handler in the user's mimeapps.list, and
// installs its icon in the user's hicolor theme so that the desktop file's Icon key resolves.

#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "base/embedded_file.h"
#include "base/result.h"
#include "platform/scheme_registrar.h"

namespace tandemo_helper {

// The Exec value that runs `executable` with the link: the path in double quotes, escaped for
// the Exec rules and then for the desktop file's string rules, followed by " %u". Paths with
// control characters or invalid UTF-8 cannot be written and are refused.
Result<std::string> desktop_exec_value(std::string_view executable);

// The whole desktop file.
Result<std::string> desktop_entry_text(std::string_view name, std::string_view icon,
                                       std::string_view executable, std::string_view scheme);

class DesktopEntryRegistrar final : public SchemeRegistrar {
 public:
  // `icons`: PNG files keyed by their pixel size ("32", "128", "256").
  DesktopEntryRegistrar(std::string app_id, std::string name, std::filesystem::path executable,
                        std::span<const EmbeddedFile> icons);

  // Rewritten at every start, so the handler is the executable that ran last. Stops at the
  // first failure.
  Result<void> register_scheme(std::string_view scheme) override;

 private:
  // Whether a system data folder holds this program's desktop file starting this executable.
  bool runs_from_packaged_entry() const;
  void remove_stale_user_files(std::string_view scheme) const;

  std::string app_id_;
  std::string name_;
  std::filesystem::path executable_;
  std::span<const EmbeddedFile> icons_;
};

}  // namespace tandemo_helper
