#include "session/session_lifecycle.h"

#include <chrono>
#include <memory>
#include <utility>

#include "session/display_name.h"

namespace tandemo_helper {
namespace {

constexpr const char* kOtherPeerRefusal =
    "Remote control refused: the session names another peer than the one the user allowed";

}  // namespace

SessionLifecycle::SessionLifecycle(WindowShell& shell, Guarded<SessionState>& session,
                                   GlobalShortcuts& shortcuts, SessionSurroundings surroundings,
                                   DesktopSafety& safety, LogLine log, MonotonicClock now)
    : shell_(shell),
      session_(session),
      shortcuts_(shortcuts),
      surroundings_(std::move(surroundings)),
      safety_(safety),
      log_(std::move(log)),
      now_(std::move(now)),
      indicators_(
          shell, session, [this] { stop_all(); }, [this] { return stop_key_registered_; }) {
  safety_.on_grant_withdrawn([this](const std::string& reason) { on_grant_withdrawn(reason); });
}

SessionLifecycle::~SessionLifecycle() {
  safety_.on_grant_withdrawn(nullptr);
}

void SessionLifecycle::post(void (SessionLifecycle::*procedure)()) {
  (void)shell_.post([this, procedure] { (this->*procedure)(); });
}

void SessionLifecycle::session_started(const std::string& name) {
  std::string controller = sanitize_display_name(name);
  const MonotonicTime now = now_();
  const std::optional<std::string> refusal = start_refusal(safety_.promises());
  std::optional<std::string> refused;
  bool grant_unusable = false;
  const bool accepted = session_.lock([&](SessionState& s) {
    if (!s.consent_granted_at || s.control_active)
      return false;
    if (consent_expired(*s.consent_granted_at, now)) {
      s.consent_granted_at.reset();
      grant_unusable = true;
      return false;
    }
    // The user allowed the peer the prompt named, not whoever the page reports now: a session
    // under another name would put a name on the banner the user never said yes to. The consent
    // stays for the peer it was given to.
    if (s.consented_name != controller) {
      refused = kOtherPeerRefusal;
      return false;
    }
    if (refusal) {
      // The consent was for a session that cannot work here; it does not wait for a better
      // moment.
      s.consent_granted_at.reset();
      refused = refusal;
      grant_unusable = true;
      return false;
    }
    s.control_active = true;
    s.controller_name = std::move(controller);
    return true;
  });
  if (accepted)
    post(&SessionLifecycle::on_control_started);
  else if (refused)
    log_(*refused);
  // The desktop's grant for a consent that no session can use any more goes back at once.
  if (grant_unusable)
    post(&SessionLifecycle::give_back_grant);
}

void SessionLifecycle::give_back_grant() {
  // A newer consent meanwhile has a grant of its own, which stays.
  if (!session_.lock([](SessionState& s) { return s.control_active || s.consent_granted_at; }))
    safety_.end_input_grant();
}

void SessionLifecycle::session_ended() {
  post(&SessionLifecycle::end_control);
}

void SessionLifecycle::sharing_started(const std::string& name) {
  std::string peer = sanitize_display_name(name);
  session_.lock([&](SessionState& s) { s.sharing_name = std::move(peer); });
  post(&SessionLifecycle::on_sharing_started);
}

void SessionLifecycle::sharing_ended() {
  session_.lock([](SessionState& s) { s.sharing_name.reset(); });
  post(&SessionLifecycle::end_control);
}

void SessionLifecycle::stop_session() {
  post(&SessionLifecycle::stop_all);
}

bool SessionLifecycle::register_stop_key() {
  const bool registered = shortcuts_.register_shortcut(kStopShortcut).ok();
  stop_key_awaited_ = registered && shortcuts_.answered_later(kStopShortcut);
  stop_key_registered_ = registered && !stop_key_awaited_;
  return registered;
}

void SessionLifecycle::on_sharing_started() {
  (void)register_stop_key();
  surroundings_.set_stop_item_enabled(true);
  indicators_.refresh();
}

void SessionLifecycle::on_control_started() {
  if (!register_stop_key())
    log_(kStopShortcutLostLine);
  surroundings_.set_stop_item_enabled(true);
  indicators_.refresh();
  // The controller works on the desktop, not in the chat. A control session that the refresh
  // had to stop (no banner) has just brought the main window back; it stays.
  if (!session_.lock([](SessionState& s) { return s.control_active; }))
    return;
  if (std::shared_ptr<Window> main = shell_.window(kMainWindowLabel))
    (void)main->minimize();
}

void SessionLifecycle::end_control() {
  const std::optional<std::string> sharing = session_.lock([](SessionState& s) {
    s.end_control();
    return s.sharing_name;
  });
  control_ended(sharing);
}

void SessionLifecycle::end_sharing() {
  session_.lock([](SessionState& s) { s.end_all(); });
  control_ended(std::nullopt);
}

void SessionLifecycle::control_ended(const std::optional<std::string>& sharing) {
  // Remote input is refused from here on. Next the input thread drops whatever was sent before
  // the end and releases what remote input holds: keys the controller holds must not stay down
  // while the windows below take their time to go. The desktop's grant is ended first, so that
  // the releases are its last input and the desktop hears of the end only after them.
  safety_.end_input_grant();
  surroundings_.end_remote_input();
  if (!sharing) {
    (void)shortcuts_.unregister_shortcut(kStopShortcut);
    stop_key_registered_ = false;
    stop_key_awaited_ = false;
    surroundings_.set_stop_item_enabled(false);
  }
  // The record as it was just left: control is over, whoever still watches.
  indicators_.refresh(std::nullopt, sharing);
}

void SessionLifecycle::stop_all() {
  // Everything stops at once, in this order: the state (remote input is refused), the input
  // thread (the backlog dropped, held keys released), the shortcut and the tray item, the
  // indicator windows; the page is told last (its hooks run later in its own process anyway).
  const bool stopped = session_.lock([](SessionState& s) {
    if (!s.control_active && !s.consent_granted_at && !s.sharing_name)
      return false;
    s.end_all();
    return true;
  });
  if (!stopped)
    return;
  control_ended(std::nullopt);
  if (std::shared_ptr<Window> main = shell_.window(kMainWindowLabel))
    (void)main->eval(kStopHooksScript);
  surroundings_.show_main_window();
}

void SessionLifecycle::on_grant_withdrawn(const std::string& reason) {
  // A grant belongs to a consented or running control session; one that has already ended
  // (the page or the user stopped it first) has nothing left to stop.
  const bool granted = session_.lock(
      [](SessionState& s) { return s.control_active || s.consent_granted_at.has_value(); });
  if (!granted)
    return;
  log_(grant_withdrawal(reason));
  stop_all();
}

void SessionLifecycle::on_shortcut(const Shortcut& shortcut, ShortcutState state) {
  if (shortcut != kStopShortcut)
    return;
  switch (state) {
    case ShortcutState::kPressed:
      stop_all();
      return;
    case ShortcutState::kReleased:
      return;
    case ShortcutState::kBound:
      if (!stop_key_awaited_)
        return;
      stop_key_awaited_ = false;
      stop_key_registered_ = true;
      indicators_.refresh();
      return;
    case ShortcutState::kLost: {
      if (!stop_key_awaited_ && !stop_key_registered_)
        return;
      stop_key_awaited_ = false;
      stop_key_registered_ = false;
      if (session_.lock([](SessionState& s) { return s.control_active; }))
        log_(kStopShortcutLostLine);
      indicators_.refresh();
      return;
    }
  }
}

}  // namespace tandemo_helper
