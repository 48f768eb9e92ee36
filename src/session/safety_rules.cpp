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

std::string consent_note(const SafetyPromises& promises, bool tray_shown) {
  std::vector<std::string> routes;
  // Where the compositor places the banner itself, "at the top of the screen" would send the
  // user looking in the wrong place; the tray's item is named as well then, if a tray shows the
  // icon at all (a desktop without a tray host has nowhere to choose it from).
  if (promises.indicators_on_top) {
    routes.emplace_back("\"Stop sharing\" at the top of the screen");
  } else {
    routes.emplace_back("\"Stop sharing\" on the Tandemo banner");
    if (tray_shown)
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
  return note + ".";
}

std::string consent_note_script(const SafetyPromises& promises, bool tray_shown) {
  // The note is plain ASCII, so encoding cannot fail.
  return "window.__TANDEMO_CONSENT_NOTE = " +
         nlohmann::json(consent_note(promises, tray_shown)).dump() + ";";
}

}  // namespace tandemo_helper
