#pragma once

// Standard base64 (RFC 4648 section 4, with canonical "=" padding), the encoding of the update
// signature and public-key settings and of the lines inside minisign files. The error texts are
// part of what the update log shows, so they are fixed here.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace tandemo_helper {

Result<std::vector<uint8_t>> base64_decode(std::string_view text);
std::string base64_encode(const uint8_t* data, size_t size);

}  // namespace tandemo_helper
