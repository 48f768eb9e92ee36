#pragma once

// The labels of the windows the session puts up. Commands are admitted by the label of the window
// that sends them, and quitting closes these windows by label, so each is written here once.

namespace tandemo_helper {

inline constexpr const char* kAskLabel = "ask";
inline constexpr const char* kBannerLabel = "banner";
// Top, bottom, left, right: the order of border_strips.
inline constexpr const char* kBorderLabels[] = {"border-top", "border-bottom", "border-left",
                                                "border-right"};

}  // namespace tandemo_helper
