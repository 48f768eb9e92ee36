#pragma once

// The freedesktop side of the URL scheme: a desktop file for the program in the user's
// applications folder, made the default handler of x-scheme-handler/<scheme> in the user's
// mimeapps.list, and the program's icon installed in the user's hicolor theme so that the
// desktop file's Icon key resolves.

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
  std::string app_id_;
  std::string name_;
  std::filesystem::path executable_;
  std::span<const EmbeddedFile> icons_;
};

}  // namespace tandemo_helper
