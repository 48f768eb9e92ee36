#pragma once

namespace tandemo_helper::identity {

inline constexpr const char* kProductName = "Tandemo";
inline constexpr const char* kPackageName = "tandemo-helper";
inline constexpr const char* kAppIdentifier = "app.tandemo.helper";
inline constexpr const char* kVersion = "1.4.15";
inline constexpr const char* kDeepLinkScheme = "tandemo";

}  // namespace tandemo_helper::identity
