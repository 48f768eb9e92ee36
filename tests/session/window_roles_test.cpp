#include "session/window_roles.h"

#include <gtest/gtest.h>

namespace tandemo_helper {
namespace {

// The flags a role decides, in the order of the table below.
struct RoleFlags {
  bool decorations, shadow, resizable, minimizable, maximizable, closable, always_on_top,
      all_workspaces, skip_taskbar, focused, focusable, click_through, hidden_from_capture;
  bool operator==(const RoleFlags&) const = default;
};

RoleFlags flags_of(const WindowOptions& o) {
  return {o.decorations, o.shadow,        o.resizable,          o.minimizable,  o.maximizable,
          o.closable,    o.always_on_top, o.all_workspaces,     o.skip_taskbar, o.focused,
          o.focusable,   o.click_through, o.hidden_from_capture};
}

struct RoleCase {
  const char* name;
  WindowRole role;
  RoleFlags flags;
};

// clang-format off
const RoleCase kRoleCases[] = {
  //                                         decor  shadow resize minim  maxim  close  on-top all-ws no-bar focused focusable through hidden
  {"normal",  WindowRole::kNormal,          {true,  true,  true,  true,  true,  true,  false, false, false, true,  true,  false, false}},
  // The prompt takes the focus so that its buttons answer the keyboard; the user may close it.
  {"prompt",  WindowRole::kPrompt,          {false, true,  false, false, false, true,  true,  false, false, true,  true,  false, false}},
  // A strip never takes a click or the focus, stays out of the taskbar and of screenshots, and
  // shows on every desktop.
  {"strip",   WindowRole::kIndicatorStrip,  {false, false, false, true,  true,  true,  true,  true,  true,  false, false, true,  true}},
  // The banner takes clicks (its stop button) but never the focus away from the user's work,
  // and cannot be closed, minimised or maximised.
  {"banner",  WindowRole::kIndicatorBanner, {false, true,  false, false, false, false, true,  false, true,  false, true,  false, true}},
};
// clang-format on

TEST(WindowRoles, EachRoleFillsItsFlags) {
  for (const RoleCase& c : kRoleCases) {
    const WindowOptions options = window_options_for(c.role);
    EXPECT_EQ(options.role, c.role) << c.name;
    EXPECT_EQ(flags_of(options), c.flags) << c.name;
  }
}

TEST(WindowRoles, LeaveWhatTheCallerChoosesAtItsDefault) {
  const WindowOptions plain;
  for (const RoleCase& c : kRoleCases) {
    const WindowOptions options = window_options_for(c.role);
    EXPECT_TRUE(options.visible) << c.name;
    EXPECT_FALSE(options.transparent) << c.name;
    EXPECT_TRUE(options.label.empty() && options.title.empty()) << c.name;
    EXPECT_EQ(options.width, plain.width) << c.name;
    EXPECT_EQ(options.height, plain.height) << c.name;
    EXPECT_FALSE(options.position || options.background_color) << c.name;
  }
}

}  // namespace
}  // namespace tandemo_helper
