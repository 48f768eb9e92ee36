#include "backends/linux/input/x_connection_errors.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace tandemo_helper {
namespace {

struct Registered {
  Display* connection;
  XProtocolErrors protocol_errors;
};

std::mutex g_mutex;
std::vector<Registered> g_connections;
XErrorHandler g_previous_error_handler = nullptr;
XIOErrorHandler g_previous_io_error_handler = nullptr;
std::once_flag g_handlers_installed;

const Registered* find(Display* connection) {
  auto found = std::ranges::find(g_connections, connection, &Registered::connection);
  return found != g_connections.end() ? &*found : nullptr;
}

int on_x_error(Display* connection, XErrorEvent* event) {
  XErrorHandler previous = nullptr;
  {
    const std::lock_guard<std::mutex> lock(g_mutex);
    const Registered* registered = find(connection);
    if (registered != nullptr && registered->protocol_errors == XProtocolErrors::kDropped)
      return 0;
    previous = g_previous_error_handler;
  }
  return previous != nullptr ? previous(connection, event) : 0;
}

// For a registered connection this returns, and Xlib goes on to the connection's exit handler.
int on_x_io_error(Display* connection) {
  XIOErrorHandler previous = nullptr;
  {
    const std::lock_guard<std::mutex> lock(g_mutex);
    if (find(connection) != nullptr)
      return 0;
    previous = g_previous_io_error_handler;
  }
  return previous != nullptr ? previous(connection) : 0;
}

}  // namespace

void keep_process_on_x_errors(Display* connection, XProtocolErrors protocol_errors,
                              XIOErrorExitHandler lost, void* data) {
  std::call_once(g_handlers_installed, [] {
    XErrorHandler previous = XSetErrorHandler(on_x_error);
    XIOErrorHandler previous_io = XSetIOErrorHandler(on_x_io_error);
    const std::lock_guard<std::mutex> lock(g_mutex);
    g_previous_error_handler = previous;
    g_previous_io_error_handler = previous_io;
  });
  {
    const std::lock_guard<std::mutex> lock(g_mutex);
    std::erase_if(g_connections, [&](const Registered& r) { return r.connection == connection; });
    g_connections.push_back({connection, protocol_errors});
  }
  XSetIOErrorExitHandler(connection, lost, data);
}

void forget_x_connection(Display* connection) {
  const std::lock_guard<std::mutex> lock(g_mutex);
  std::erase_if(g_connections, [&](const Registered& r) { return r.connection == connection; });
}

}  // namespace tandemo_helper
