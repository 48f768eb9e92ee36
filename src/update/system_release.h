#pragma once

#include <string>
#include <string_view>

namespace tandemo_helper {

// The release key of the system that an os-release text (/etc/os-release) describes, as the
// update manifest names its Debian packages: "deb13" for Debian 13 (ID=debian, VERSION_ID="13"),
// "" for any other system or a text without both fields. Values may be quoted.
std::string debian_release_key(std::string_view os_release);

}  // namespace tandemo_helper
