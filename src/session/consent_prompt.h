#pragma once

// The consent prompt: before a peer may drive this computer, the local user allows it in a small
// always-on-top window ("ask"). An allow answer is remembered as the moment of consent; the
// session lifecycle accepts a control session only shortly after it.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/guarded.h"
#include "base/one_shot.h"
#include "platform/desktop_safety.h"
#include "platform/window_shell.h"
#include "session/safety_rules.h"
#include "session/session_commands.h"
#include "session/session_state.h"
#include "session/window_labels.h"

namespace tandemo_helper {

using MonotonicClock = std::function<MonotonicTime()>;
using PendingAnswer = Guarded<std::shared_ptr<OneShot<bool>::Sender>>;

inline constexpr std::chrono::milliseconds kConsentAnswerTime{60'000};
// How long after the prompt appears an allow answer cannot come from the user: a click aimed at
// something else (the second click of a double click, a click in a rhythm the page set up) lands
// on "Allow" only if it can within that time. The prompt page keeps its buttons off for at least
// as long after it is shown; this is the floor the program holds whatever the page does.
inline constexpr std::chrono::milliseconds kConsentGuardTime{1'000};

// Sets the prompt page's peer-name global before any of its scripts run.
std::string asker_script(std::string_view peer_name);

// How long the prompt waits for its own window's name, given to the desktop as the parent of its
// question; a display server that does not answer by then leaves the question without a parent.
inline constexpr std::chrono::milliseconds kParentWindowTime{2'000};

// 400 x 200 logical pixels centred on `primary` (or at the origin without one), naming the ways
// to stop that `promises` and the tray's presence say hold here, and preparing the user for the
// desktop's own question where it has one (`dialog`).
WindowOptions consent_window_options(std::string_view peer_name,
                                     const std::optional<Monitor>& primary,
                                     const SafetyPromises& promises, bool tray_shown,
                                     const GrantDialog& dialog = {});

class ConsentPrompt final : public ConsentCommands {
 public:
  // `safety` tells what this desktop can keep of the prompt's promises and grants input where it
  // must; a refusal goes to `log`.
  ConsentPrompt(WindowShell& shell, Guarded<SessionState>& session, PendingAnswer& pending,
                DesktopSafety& safety, LogLine log, MonotonicClock now,
                std::chrono::milliseconds answer_time = kConsentAnswerTime);

  // Opens the prompt for `name` and waits for the answer; true when the user allowed control.
  // Where the peer's input cannot reach this desktop, no prompt opens and the answer is false:
  // the user is never asked to allow a control session that would not work. Where the desktop
  // lets input in per session, an allow answer is followed by the desktop's grant (and its own
  // question, on some desktops); the answer is true only once input is granted.
  // Blocks for up to `answer_time`: call it on a worker that may wait, never on the UI thread.
  // The caller has checked that the asking page is trusted.
  bool ask_permission(const std::string& name) override;
  // Whether a tray shows the program's icon now, so that the prompt names its stop item only
  // then (UI thread). Without it the tray counts as shown.
  void set_tray_shown(std::function<bool()> tray_shown) { tray_shown_ = std::move(tray_shown); }
  // The prompt page's answer; only the first one for a prompt counts, and an allow that comes
  // sooner than kConsentGuardTime after the prompt opened does not count at all (the prompt
  // keeps waiting). Never waits. UI thread.
  void answer_ask(bool allow) override;
  // Asked on the UI thread as each prompt is built: whether Ctrl+Alt+S can be registered now.
  // Where it cannot (another program holds it), the prompt does not name it. Unset: it can.
  void set_stop_key_check(std::function<bool()> can_register) {
    stop_key_check_ = std::move(can_register);
  }

 private:
  using Sender = std::shared_ptr<OneShot<bool>::Sender>;
  // UI thread: opens the prompt unless one is open. Returns the window's identity, or null.
  const Window* open_prompt(const std::string& peer_name, Sender answer);
  void clear_pending_if(const OneShot<bool>::Sender* ours);
  // Worker: turns the answered prompt into a note on what the desktop is asked, and returns the
  // prompt's exported name for the desktop's question to open over (empty: none to be had).
  std::string wait_for_prompt_as_parent(const Window* prompt);
  // UI thread, once the consent of `granted_at` may have lapsed: gives the desktop's grant back
  // unless a session took it up or a newer consent replaced it.
  void give_back_unused_grant(MonotonicTime granted_at);

  WindowShell& shell_;
  Guarded<SessionState>& session_;
  PendingAnswer& pending_;
  DesktopSafety& safety_;
  LogLine log_;
  MonotonicClock now_;
  std::chrono::milliseconds answer_time_;
  std::function<bool()> stop_key_check_;
  std::function<bool()> tray_shown_;
  // When the open prompt was built. UI thread.
  std::optional<MonotonicTime> prompt_opened_at_;
};

}  // namespace tandemo_helper
