#pragma once

// What follows from the promises a desktop can keep: whether remote control may start at all, and
// what the consent prompt tells the user about stopping it. A user who allows control must get
// exactly the ways to stop that the prompt named, so a route the desktop lacks is never named,
// and control never starts where the peer's input would not reach the desktop.

#include <functional>
#include <optional>
#include <string>

#include "base/log_line.h"
#include "platform/desktop_safety.h"

namespace tandemo_helper {

// Why the user is not even asked to allow control on this desktop, as the log says it; none when
// the prompt may open (input reaches the desktop, or will once the desktop grants it).
std::optional<std::string> control_refusal(const SafetyPromises& promises);
// Why a control session cannot start now, as the log says it; none when its input reaches the
// desktop (granted, where the desktop grants it per session).
std::optional<std::string> start_refusal(const SafetyPromises& promises);
// The log line for a desktop that did not let a consented session's input in.
std::string grant_refusal(const std::string& reason);
// The log line for a desktop that withdrew a running session's input by itself.
std::string grant_withdrawal(const std::string& reason);

// The consent prompt's paragraph under the question: what the peer can do and every way to stop
// that holds here. `tray_shown`: whether a tray shows the program's icon at this moment. Where
// the desktop asks the user itself and its question needs more than a yes (GNOME's, the first
// time), the paragraph says what to choose there.
std::string consent_note(const SafetyPromises& promises, bool tray_shown,
                         const GrantDialog& dialog = {});
// Why the user is not asked after all, as the log says it, where not one way to stop would hold
// once control starts; none when the prompt can name one. `tray_shown` as for the note.
std::optional<std::string> stop_route_refusal(const SafetyPromises& promises, bool tray_shown);
// Sets the prompt page's note global before any of its scripts run.
std::string consent_note_script(const SafetyPromises& promises, bool tray_shown,
                                const GrantDialog& dialog = {});

// What the prompt says once the user has allowed control, while the desktop is asked to let the
// input in (and may ask the user itself, over the prompt).
std::string grant_wait_note(const GrantDialog& dialog);
// Turns the open prompt page into that: its buttons go, the note says what it waits for.
std::string grant_wait_script(const GrantDialog& dialog);

// The log line for a stop shortcut the desktop offers but could not register now.
inline constexpr const char* kStopShortcutLostLine =
    "Ctrl+Alt+S could not be registered; remote control can be stopped with the banner's "
    "\"Stop sharing\" button or the tray's \"Stop screen control\"";

}  // namespace tandemo_helper
