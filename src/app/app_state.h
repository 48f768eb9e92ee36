#pragma once

// The one shared state object of the program. Each field has its own lock (or is atomic); a lock
// is held only for a short read or write of its own field, never two at a time, and never across
// a wait, a window operation or a channel send.

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "base/guarded.h"
#include "base/one_shot.h"
#include "input/input_channel.h"
#include "platform/tray.h"
#include "session/session_state.h"
#include "signin/pending_sign_in.h"
#include "url/url.h"

namespace tandemo_helper {

// Defined by the update flow; AppState only keeps the slot.
struct PendingUpdate;

class AppState {
 public:
  AppState(InputSender sender, Url base)
      : input_sender(std::move(sender)), base_url(std::move(base)) {}

  AppState(const AppState&) = delete;
  AppState& operator=(const AppState&) = delete;

  const InputSender input_sender;
  const Url base_url;
  Guarded<SessionState> session;
  Guarded<std::shared_ptr<MenuItemHandle>> stop_menu_item;
  // The consent prompt's reply channel; true means allow.
  Guarded<std::shared_ptr<OneShot<bool>::Sender>> pending_ask;
  Guarded<std::optional<PendingSignIn>> pending_sign_in;
  Guarded<std::shared_ptr<PendingUpdate>> pending_update;
  std::atomic<bool> close_to_tray{false};
};

}  // namespace tandemo_helper
