#pragma once

#include "platform/deep_links.h"

namespace tandemo_helper {

// Registers a URL scheme for the current user under HKEY_CURRENT_USER\Software\Classes: the
// scheme's key names the application identifier, its icon is the running executable's first
// icon, and its open command starts the running executable with the link as its one argument.
class RegistrySchemeRegistrar final : public SchemeRegistrar {
 public:
  Result<void> register_scheme(std::string_view scheme) override;
};

}  // namespace tandemo_helper
