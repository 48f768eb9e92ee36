#pragma once

// The screen-share indicators: four red strips along the primary monitor's edges and the banner
// with the peer's name and a "Stop sharing" button. `refresh` makes the windows match the
// session record; it runs on the UI thread only.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/guarded.h"
#include "platform/window_shell.h"
#include "session/session_state.h"
#include "session/window_labels.h"

namespace tandemo_helper {

// How often a lost banner is built again while something stays shared.
inline constexpr int kBannerRebuilds = 3;

// The banner's status line: the controller's text wins over the sharing one; none when neither
// peer is set.
struct IndicatorText {
  std::string text;
  bool control = false;
  // Whether Ctrl+Alt+S stops it too; the banner's hint mentions the key only then.
  bool stop_key = true;
  // The peer's name that `text` begins with, so the banner can keep the program's words after it
  // whole and shorten the name instead.
  std::string name = {};
};
std::optional<IndicatorText> indicator_text(const std::optional<std::string>& controller_name,
                                            const std::optional<std::string>& sharing_name);

// Sets the banner page's indicator global and asks the page to show it.
std::string indicator_script(const IndicatorText& indicator);

WindowOptions border_window_options(const char* label);
WindowOptions banner_window_options(const IndicatorText& indicator,
                                    const std::optional<Monitor>& primary);

class IndicatorWindows {
 public:
  // `stop_all` runs when the banner cannot be built during a control session, is lost (its
  // page gone, or the window taken off the screen) more often than it is built again, or stops
  // answering: the local user must never be controlled without a visible way to stop it.
  // `stop_key_registered` tells whether Ctrl+Alt+S is registered at the moment (UI thread).
  IndicatorWindows(
      WindowShell& shell, Guarded<SessionState>& session, std::function<void()> stop_all,
      std::function<bool()> stop_key_registered = [] { return true; });

  // Makes the windows match the session record as it is now.
  void refresh();
  // The same for a record the caller has just read or changed, so that it is not locked again.
  void refresh(const std::optional<std::string>& controller_name,
               const std::optional<std::string>& sharing_name);

 private:
  void remove_all();
  void create_border_strips();
  // Whether a window this object made is still the shell's under its label: the shell, or the
  // window manager through it, may have destroyed it since.
  bool still_shown(const std::shared_ptr<Window>& window) const;
  void banner_lost();
  void banner_unresponsive();

  WindowShell& shell_;
  Guarded<SessionState>& session_;
  std::function<void()> stop_all_;
  std::function<bool()> stop_key_registered_;
  int banner_rebuilds_ = 0;  // since the indicators last went
  // The windows made for the indicators now shown, strips in the order of kBorderLabels; held so
  // that a stop takes down these very windows without looking any of them up.
  std::vector<std::shared_ptr<Window>> strips_;
  std::shared_ptr<Window> banner_;
};

}  // namespace tandemo_helper
