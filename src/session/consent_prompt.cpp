#include "session/consent_prompt.h"

#include <nlohmann/json.hpp>
#include <utility>

#include "session/display_name.h"
#include "session/window_roles.h"

namespace tandemo_helper {

std::string asker_script(std::string_view peer_name) {
  std::string encoded;
  try {
    encoded = nlohmann::json(std::string(peer_name)).dump();
  } catch (const nlohmann::json::exception&) {
    encoded = "\"Someone\"";
  }
  return "window.__TANDEMO_ASKER = " + encoded + ";";
}

WindowOptions consent_window_options(std::string_view peer_name,
                                     const std::optional<Monitor>& primary,
                                     const SafetyPromises& promises, bool tray_shown,
                                     const GrantDialog& dialog) {
  WindowOptions options = window_options_for(WindowRole::kPrompt);
  options.label = kAskLabel;
  options.content = {WindowContent::Kind::kAppPage, "/ask.html"};
  options.title = "Screen control";
  options.top_frame_scripts.push_back(asker_script(peer_name));
  options.top_frame_scripts.push_back(consent_note_script(promises, tray_shown, dialog));
  options.background_color = Rgba{255, 255, 255, 255};
  options.width = 400;
  options.height = 200;
  if (primary) {
    // Without a frame the outer size is the inner one.
    const double s = primary->scale_factor;
    const double width = options.width * s;
    const double height = options.height * s;
    options.position = PhysicalPosition{
        static_cast<int32_t>(primary->position.x + (primary->size.width - width) / 2),
        static_cast<int32_t>(primary->position.y + (primary->size.height - height) / 2)};
  }
  return options;
}

ConsentPrompt::ConsentPrompt(WindowShell& shell, Guarded<SessionState>& session,
                             PendingAnswer& pending, DesktopSafety& safety, LogLine log,
                             MonotonicClock now, std::chrono::milliseconds answer_time)
    : shell_(shell),
      session_(session),
      pending_(pending),
      safety_(safety),
      log_(std::move(log)),
      now_(std::move(now)),
      answer_time_(answer_time) {}

bool ConsentPrompt::ask_permission(const std::string& name) {
  if (session_.lock([](SessionState& s) { return s.control_active; }))
    return false;
  if (std::optional<std::string> refusal = control_refusal(safety_.promises())) {
    log_(*refusal);
    return false;
  }
  std::string peer_name = sanitize_display_name(name);
  const std::string consented = peer_name;

  auto [answer_sender, answer] = OneShot<bool>::make();
  // Only the pending slot may own the sender once the prompt is open: when it is dropped
  // unanswered, the wait below ends at once.
  const OneShot<bool>::Sender* ours = answer_sender.get();
  Sender sender(std::move(answer_sender));

  // Windows belong to the UI thread; this worker only waits for what happened there. A task
  // that never runs drops its reply sender, which ends the wait as "not opened".
  auto [opened_sender, opened] = OneShot<const Window*>::make();
  std::shared_ptr<OneShot<const Window*>::Sender> reply(std::move(opened_sender));
  const bool posted =
      shell_.post([this, peer_name = std::move(peer_name), sender = std::move(sender),
                   reply]() mutable { reply->send(open_prompt(peer_name, std::move(sender))); });
  reply.reset();
  if (!posted)
    return false;
  const Window* prompt = opened.wait_for(answer_time_).value_or(nullptr);
  if (prompt == nullptr)
    return false;

  bool allowed = answer.wait_for(answer_time_).value_or(false);

  clear_pending_if(ours);
  bool desktop_granted = false;
  if (allowed && safety_.promises().input_on_grant) {
    // Only now, after the user's own yes, does the desktop hear of remote control: each allowed
    // session gets a grant of its own (replacing an unused one), and a desktop that asks the
    // user itself does so after our prompt, over it: the prompt the user has just answered is on
    // the screen and has the focus (the main window may be hidden or minimised), so the
    // desktop's question is put where the user looks and gets the keyboard. The prompt stays
    // until the desktop has answered, as a question whose parent goes is left without one.
    const std::string parent = wait_for_prompt_as_parent(prompt);
    if (Result<void> granted = safety_.grant_input(answer_time_, parent); !granted) {
      log_(grant_refusal(granted.error().message));
      allowed = false;
    } else {
      desktop_granted = true;
    }
  }
  (void)shell_.post([this, prompt] {
    // A prompt the user closed some other way may have been followed by a newer one by now.
    std::shared_ptr<Window> window = shell_.window(kAskLabel);
    if (window && window.get() == prompt)
      (void)window->destroy();
  });
  const std::optional<MonotonicTime> granted =
      allowed ? std::optional<MonotonicTime>(now_()) : std::nullopt;
  session_.lock([&](SessionState& s) {
    s.consent_granted_at = granted;
    s.consented_name = allowed ? std::optional<std::string>(consented) : std::nullopt;
  });
  if (desktop_granted) {
    // A grant no session takes up is given back when the consent lapses, not held open until
    // the next ask or the end of the program. Timers belong to the UI thread.
    (void)shell_.post([this, at = *granted] {
      (void)shell_.post_after(kConsentLifetime, [this, at] { give_back_unused_grant(at); });
    });
  }
  return allowed;
}

std::string ConsentPrompt::wait_for_prompt_as_parent(const Window* prompt) {
  const GrantDialog dialog = safety_.grant_dialog();
  auto [handle_sender, handle] = OneShot<std::string>::make();
  std::shared_ptr<OneShot<std::string>::Sender> reply(std::move(handle_sender));
  // A task that never runs, or a prompt that has gone, drops the sender: no parent then.
  const bool posted = shell_.post([this, prompt, dialog, reply] {
    std::shared_ptr<Window> window = shell_.window(kAskLabel);
    if (!window || window.get() != prompt)
      return;
    (void)window->eval(grant_wait_script(dialog));
    window->export_handle([reply](std::string name) { reply->send(std::move(name)); });
  });
  reply.reset();
  if (!posted)
    return {};
  return handle.wait_for(kParentWindowTime).value_or(std::string());
}

void ConsentPrompt::give_back_unused_grant(MonotonicTime granted_at) {
  const bool unused = session_.lock([&](SessionState& s) {
    if (s.control_active || s.consent_granted_at != granted_at ||
        !consent_expired(granted_at, now_()))
      return false;
    s.consent_granted_at.reset();
    return true;
  });
  if (unused)
    safety_.end_input_grant();
}

const Window* ConsentPrompt::open_prompt(const std::string& peer_name, Sender answer) {
  // One prompt at a time; the open one keeps waiting undisturbed.
  if (shell_.window(kAskLabel))
    return nullptr;
  const OneShot<bool>::Sender* ours = answer.get();
  Sender replaced =
      pending_.lock([&](Sender& slot) { return std::exchange(slot, std::move(answer)); });
  replaced.reset();  // wakes whoever waited on it, outside the lock

  SafetyPromises promises = safety_.promises();
  // The user is told of the key only if the program can have it when control starts.
  if (promises.stop_shortcut && stop_key_check_)
    promises.stop_shortcut = stop_key_check_();
  const bool tray_shown = !tray_shown_ || tray_shown_();
  // A prompt with no way to stop in it would have the user allow what they could not end.
  if (std::optional<std::string> refusal = stop_route_refusal(promises, tray_shown)) {
    log_(*refusal);
    clear_pending_if(ours);
    return nullptr;
  }
  Result<std::shared_ptr<Window>> window = shell_.create_window(consent_window_options(
      peer_name, shell_.primary_monitor(), promises, tray_shown, safety_.grant_dialog()));
  if (!window) {
    clear_pending_if(ours);
    return nullptr;
  }
  prompt_opened_at_ = now_();
  (void)(*window)->set_focus();
  (void)(*window)->request_critical_attention();
  return window->get();
}

void ConsentPrompt::answer_ask(bool allow) {
  if (allow && prompt_opened_at_ && now_() - *prompt_opened_at_ < kConsentGuardTime)
    return;
  Sender sender = pending_.take();
  if (sender)
    sender->send(allow);
}

void ConsentPrompt::clear_pending_if(const OneShot<bool>::Sender* ours) {
  Sender dropped = pending_.lock(
      [&](Sender& slot) { return slot.get() == ours ? std::exchange(slot, nullptr) : nullptr; });
}

}  // namespace tandemo_helper
