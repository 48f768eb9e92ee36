#include "session/safety_rules.h"

#include <cstddef>
#include <nlohmann/json.hpp>
#include <vector>

namespace tandemo_helper {

std::optional<std::string> control_refusal(const SafetyPromises& promises) {
  if (!promises.input_reaches_desktop && !promises.input_on_grant)
    return "Remote control refused: the peer's mouse and keyboard input cannot reach this "
           "desktop's applications";
  return std::nullopt;
}

std::optional<std::string> start_refusal(const SafetyPromises& promises) {
  if (promises.input_reaches_desktop)
    return std::nullopt;
  if (promises.input_on_grant)
    return "Remote control refused: the desktop has not let this session's input in";
  return control_refusal(promises);
}

std::string grant_refusal(const std::string& reason) {
  return "Remote control refused: the desktop did not let the peer's input in (" + reason + ")";
}

std::string grant_withdrawal(const std::string& reason) {
  return "Remote control stopped: the desktop withdrew the peer's input (" + reason +
         "); everything shared or controlled was stopped";
}

namespace {

// GNOME's dialog opens with its box for input unticked: shared without it, the session starts but
// takes no pointer or key. Once the user's answer is kept, GNOME asks no more.
bool gnome_asks_for_the_box(const GrantDialog& dialog) {
  return dialog.desktop == GrantDialog::Desktop::kGnome && !dialog.answer_kept;
}

std::string page_global(const char* name, const std::string& text) {
  // The program's texts are plain ASCII, so encoding cannot fail.
  return std::string("window.") + name + " = " + nlohmann::json(text).dump() + ";";
}

}  // namespace

std::string consent_note(const SafetyPromises& promises, bool tray_shown,
                         const GrantDialog& dialog) {
  std::vector<std::string> routes;
  // Where the compositor places and stacks the banner itself, it may lie anywhere or under a
  // full-screen window once the peer has control: it is no way to stop that the user can count
  // on, and the tray's item is named instead, if a tray shows the icon at all (a desktop without
  // a tray host has nowhere to choose it from).
  if (promises.indicators_on_top) {
    routes.emplace_back("\"Stop sharing\" at the top of the screen");
  } else if (tray_shown) {
    routes.emplace_back("\"Stop screen control\" in the tray");
  }
  // The desktop's indicator belongs to the desktop's grant of input: named only where control
  // runs on one.
  if (promises.desktop_indicator && promises.input_on_grant)
    routes.emplace_back("the desktop's own screen-sharing indicator");
  if (promises.stop_shortcut)
    routes.emplace_back("Ctrl + Alt + S");
  std::string note = "They will be able to use your mouse and keyboard. Stop any time with ";
  for (std::size_t i = 0; i < routes.size(); ++i) {
    if (i > 0)
      note += i + 1 == routes.size() ? ", or " : ", ";
    note += routes[i];
  }
  note += ".";
  if (promises.input_on_grant && gnome_asks_for_the_box(dialog))
    note += " GNOME asks next: tick \"Allow Remote Interaction\" there.";
  return note;
}

std::optional<std::string> stop_route_refusal(const SafetyPromises& promises, bool tray_shown) {
  if (promises.indicators_on_top || tray_shown || promises.stop_shortcut ||
      (promises.desktop_indicator && promises.input_on_grant))
    return std::nullopt;
  return "Remote control refused: no way to stop it would stay in reach on this desktop (the "
         "banner cannot be kept above other windows here, and neither a tray, Ctrl+Alt+S nor "
         "the desktop's own screen-sharing indicator is there)";
}

std::string consent_note_script(const SafetyPromises& promises, bool tray_shown,
                                const GrantDialog& dialog) {
  return page_global("__TANDEMO_CONSENT_NOTE", consent_note(promises, tray_shown, dialog));
}

std::string grant_wait_note(const GrantDialog& dialog) {
  if (gnome_asks_for_the_box(dialog))
    return "In GNOME's window, tick \"Allow Remote Interaction\", then choose \"Share\".";
  return "Waiting for the desktop to let the input in.";
}

std::string grant_wait_script(const GrantDialog& dialog) {
  return page_global("__TANDEMO_WAIT_NOTE", grant_wait_note(dialog)) +
         " window.__showWaiting && window.__showWaiting();";
}

}  // namespace tandemo_helper
