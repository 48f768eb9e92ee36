// Prints a fresh XDG activation token from the compositor of WAYLAND_DISPLAY, as a launcher asks
// for one to hand to the program it starts. Used by the end-to-end tests as that launcher.

#include <wayland-client.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "xdg-activation-v1-client-protocol.h"

namespace {

struct State {
  xdg_activation_v1* activation = nullptr;
  std::string token;
  bool done = false;
};

void on_global(void* data, wl_registry* registry, uint32_t name, const char* interface,
               uint32_t /*version*/) {
  auto* state = static_cast<State*>(data);
  if (std::strcmp(interface, xdg_activation_v1_interface.name) == 0) {
    state->activation = static_cast<xdg_activation_v1*>(
        wl_registry_bind(registry, name, &xdg_activation_v1_interface, 1));
  }
}

void on_global_remove(void*, wl_registry*, uint32_t) {}

void on_done(void* data, xdg_activation_token_v1* /*token*/, const char* token) {
  auto* state = static_cast<State*>(data);
  state->token = token;
  state->done = true;
}

const wl_registry_listener kRegistryListener = {on_global, on_global_remove};
const xdg_activation_token_v1_listener kTokenListener = {on_done};

}  // namespace

int main() {
  wl_display* display = wl_display_connect(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "cannot connect to the Wayland display\n");
    return 1;
  }
  State state;
  wl_registry* registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &kRegistryListener, &state);
  wl_display_roundtrip(display);
  if (state.activation == nullptr) {
    std::fprintf(stderr, "the compositor offers no xdg_activation_v1\n");
    return 1;
  }
  xdg_activation_token_v1* token = xdg_activation_v1_get_activation_token(state.activation);
  xdg_activation_token_v1_add_listener(token, &kTokenListener, &state);
  xdg_activation_token_v1_set_app_id(token, "app.tandemo.helper");
  xdg_activation_token_v1_commit(token);
  while (!state.done && wl_display_dispatch(display) != -1) {
  }
  if (!state.done) {
    std::fprintf(stderr, "the compositor gave no token\n");
    return 1;
  }
  std::printf("%s\n", state.token.c_str());
  xdg_activation_token_v1_destroy(token);
  xdg_activation_v1_destroy(state.activation);
  wl_registry_destroy(registry);
  wl_display_disconnect(display);
  return 0;
}
