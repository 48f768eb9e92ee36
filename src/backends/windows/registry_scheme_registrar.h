#pragma once

#include <string>

#include "platform/scheme_registrar.h"

namespace tandemo_helper {

// Registers a URL scheme for the current user under HKEY_CURRENT_USER\Software\Classes: the
// scheme's key names the application identifier, its icon is the running executable's first
// icon, and its open command starts the running executable with the link as its one argument.
class RegistrySchemeRegistrar final : public SchemeRegistrar {
 public:
  explicit RegistrySchemeRegistrar(std::string app_identifier)
      : app_identifier_(std::move(app_identifier)) {}
  Result<void> register_scheme(std::string_view scheme) override;

 private:
  std::string app_identifier_;
};

}  // namespace tandemo_helper
