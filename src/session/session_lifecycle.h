#pragma once

// Who is watching and who is controlling this computer, as the chat page reports it, and the
// one way to stop both. The commands run on the task runtime's workers and only update the
// record; everything that touches windows, the tray or the shortcut is posted to the UI thread.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/guarded.h"
#include "platform/desktop_safety.h"
#include "platform/global_shortcut.h"
#include "platform/window_shell.h"
#include "session/consent_prompt.h"
#include "session/indicator_windows.h"
#include "session/safety_rules.h"
#include "session/session_commands.h"
#include "session/session_state.h"

namespace tandemo_helper {

// Ctrl+Alt+S, registered only while something is shared or controlled.
inline constexpr Shortcut kStopShortcut{kModifierControl | kModifierAlt, 'S'};

// The page's stop hooks: the bridge's handlers first, then the page's own.
inline constexpr std::string_view kStopHooksScript =
    "window.__tandemoStop && window.__tandemoStop();"
    "window.__tandemoStopSharing && window.__tandemoStopSharing();";

// What the lifecycle drives outside the windows it owns.
struct SessionSurroundings {
  // Tells the input thread that control ended: it drops everything sent before the end that it
  // has not performed yet, then releases everything remote input holds.
  std::function<void()> end_remote_input;
  // Enables or disables the tray's "Stop screen control" item.
  std::function<void(bool enabled)> set_stop_item_enabled;
  // Brings the main window back (un-minimise, show, focus).
  std::function<void()> show_main_window;
};

class SessionLifecycle final : public SessionCommands, public SessionEnder {
 public:
  // `safety` is asked again when a control session starts: the desktop may have changed since
  // the prompt; its input grant ends with the control session. Refusals and lost stop routes go
  // to `log`.
  SessionLifecycle(WindowShell& shell, Guarded<SessionState>& session, GlobalShortcuts& shortcuts,
                   SessionSurroundings surroundings, DesktopSafety& safety, LogLine log,
                   MonotonicClock now);
  ~SessionLifecycle();
  SessionLifecycle(const SessionLifecycle&) = delete;
  SessionLifecycle& operator=(const SessionLifecycle&) = delete;

  // Commands. The caller has checked that the page is trusted; any thread.
  void session_started(const std::string& name) override;
  void session_ended() override;
  void sharing_started(const std::string& name) override;
  void sharing_ended() override;
  void stop_session() override;

  // UI thread.
  void on_control_started();
  void on_sharing_started();
  void end_control();
  void end_sharing() override;
  void stop_all();
  void refresh_indicators() { indicators_.refresh(); }
  // The desktop withdrew the input it granted for this control session: nothing the user was
  // promised for it holds any more, so everything stops as with the stop key, and the log says
  // why.
  void on_grant_withdrawn(const std::string& reason);
  // Ends the desktop's grant of a consent that lapsed or was refused, unless control runs or a
  // newer consent holds the grant.
  void give_back_grant();
  // The global-shortcut handler: Ctrl+Alt+S pressed runs stop_all. The desktop's later answer to
  // its registration decides whether the banner names the key; a key lost during control is
  // logged, as one that could not be registered.
  void on_shortcut(const Shortcut& shortcut, ShortcutState state);

 private:
  void post(void (SessionLifecycle::*procedure)());
  // What follows the end of control once the record says so, `sharing` being the peer who still
  // watches: the grant, the input thread, the stop key and tray item, the indicators.
  void control_ended(const std::optional<std::string>& sharing);
  // Registers Ctrl+Alt+S and remembers whether that worked; false when it did not. Where the
  // desktop answers later, the key counts as registered only once it has said yes.
  bool register_stop_key();

  WindowShell& shell_;
  Guarded<SessionState>& session_;
  GlobalShortcuts& shortcuts_;
  SessionSurroundings surroundings_;
  DesktopSafety& safety_;
  LogLine log_;
  MonotonicClock now_;
  bool stop_key_registered_ = false;  // UI thread
  bool stop_key_awaited_ = false;     // UI thread: registered, the desktop's answer to come
  IndicatorWindows indicators_;
};

}  // namespace tandemo_helper
