/*
 * Binds shortcuts as sway key bindings over its IPC and turns the events they cause into handler
 * calls. Registering subscribes first, then sends a batch of bindsym commands; the main loop calls
 * on_readable when event bytes arrive, read_events cuts them into messages, and on_binding finds
 * the shortcut by its word. Commands go over connections of their own, so their replies do not mix
 * with the events on events_. registered_ is what bind_again replays after a reload, and listening
 * stops when it becomes empty.
 */
#include "backends/linux/sway_ipc_shortcuts.h"

#include <gio/gunixsocketaddress.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <nlohmann/json.hpp>

namespace tandemo_helper {
namespace {

// The IPC's framing: a magic word, the payload's length and the message type, in the machine's
// own byte order.
constexpr char kMagic[] = {'i', '3', '-', 'i', 'p', 'c'};
// Six magic bytes and two 32-bit fields: 14 bytes, after which the payload starts.
constexpr std::size_t kHeaderSize = sizeof kMagic + 8;
constexpr std::uint32_t kRunCommand = 0;
constexpr std::uint32_t kSubscribe = 2;
// Events have the top bit of the type set and replies do not, so neither passes for the other.
constexpr std::uint32_t kWorkspaceEvent = 0x80000000;
constexpr std::uint32_t kBindingEvent = 0x80000005;
// Larger messages are not sway's answers to these requests.
constexpr std::uint32_t kLongestMessage = 1 << 20;
// Sway answers at once; a sway that does not must not hold the UI thread for long.
constexpr guint kTimeoutSeconds = 2;

std::string message(std::uint32_t type, const std::string& payload) {
  // kMagic has no terminating zero, so its size is passed. The length that follows counts the
  // payload alone, not the header.
  std::string out(kMagic, sizeof kMagic);
  const auto length = static_cast<std::uint32_t>(payload.size());
  out.append(reinterpret_cast<const char*>(&length), sizeof length);
  out.append(reinterpret_cast<const char*>(&type), sizeof type);
  return out + payload;
}

// The header's payload length and type, if the header is sway's.
std::optional<std::pair<std::uint32_t, std::uint32_t>> read_header(const char* header) {
  if (std::memcmp(header, kMagic, sizeof kMagic) != 0)
    return std::nullopt;
  // Copied out because the fields sit at offsets 6 and 10, where a 32-bit read through a cast
  // pointer could be misaligned.
  std::uint32_t length = 0;
  std::uint32_t type = 0;
  std::memcpy(&length, header + sizeof kMagic, sizeof length);
  std::memcpy(&type, header + sizeof kMagic + 4, sizeof type);
  // The length sizes the buffer in exchange and decides how much read_events waits for, so it is
  // capped at 1 MiB first.
  if (length > kLongestMessage)
    return std::nullopt;
  return std::pair(length, type);
}

const char* socket_path() {
  const char* path = g_getenv("SWAYSOCK");
  return path != nullptr && *path != '\0' ? path : nullptr;
}

Result<GObjectPtr<GSocketConnection>> connect_to_sway() {
  const char* path = socket_path();
  if (path == nullptr)
    return make_error("sway's IPC socket is not named");
  const auto client = GObjectPtr<GSocketClient>::adopt(g_socket_client_new());
  g_socket_client_set_timeout(client.get(), kTimeoutSeconds);
  const auto address = GObjectPtr<GSocketAddress>::adopt(g_unix_socket_address_new(path));
  GError* error = nullptr;
  auto connection = GObjectPtr<GSocketConnection>::adopt(
      g_socket_client_connect(client.get(), G_SOCKET_CONNECTABLE(address.get()), nullptr, &error));
  if (!connection) {
    const GErrorPtr owned(error);
    return make_error(std::string("sway's IPC socket: ") + (error ? error->message : "no answer"));
  }
  // exchange reads and writes in blocking mode; this timeout ends its wait for a silent sway.
  g_socket_set_timeout(g_socket_connection_get_socket(connection.get()), kTimeoutSeconds);
  return connection;
}

// Sends one request and reads its reply's payload.
Result<std::string> exchange(GSocketConnection* connection, std::uint32_t type,
                             const std::string& payload) {
  const std::string request = message(type, payload);
  GError* error = nullptr;
  GOutputStream* out = g_io_stream_get_output_stream(G_IO_STREAM(connection));
  GInputStream* in = g_io_stream_get_input_stream(G_IO_STREAM(connection));
  std::array<char, kHeaderSize> header{};
  gsize got = 0;
  // A read that meets the end of the stream still returns success with fewer bytes, so the count
  // is checked too, and `error` may then be null.
  if (!g_output_stream_write_all(out, request.data(), request.size(), nullptr, nullptr, &error) ||
      !g_input_stream_read_all(in, header.data(), header.size(), &got, nullptr, &error) ||
      got != header.size()) {
    const GErrorPtr owned(error);
    return make_error("sway's IPC did not answer");
  }
  const auto parsed = read_header(header.data());
  // A reply repeats the type of its request.
  if (!parsed || parsed->second != type)
    return make_error("sway's IPC answered something else");
  std::string reply(parsed->first, '\0');
  if (!g_input_stream_read_all(in, reply.data(), reply.size(), &got, nullptr, &error) ||
      got != reply.size()) {
    const GErrorPtr owned(error);
    return make_error("sway's IPC answer was cut short");
  }
  return reply;
}

// Whether every entry of a command or subscribe reply says success.
bool succeeded(const std::string& reply) {
  // Malformed text parses to a discarded value instead of throwing; it is neither array nor
  // object, so it counts as failure.
  const nlohmann::json parsed = nlohmann::json::parse(reply, nullptr, false);
  const auto ok = [](const nlohmann::json& entry) {
    return entry.is_object() && entry.value("success", false) == true;
  };
  // all_of would accept an empty array, hence the extra test. One refused command among four fails
  // the whole reply, even if sway carried out the other three.
  if (parsed.is_array())
    return !parsed.empty() && std::ranges::all_of(parsed, ok);
  return ok(parsed);
}

std::string nop_word(const Shortcut& shortcut) {
  return std::string("tandemo-shortcut-") +
         static_cast<char>(std::tolower(static_cast<unsigned char>(shortcut.key)));
}

}  // namespace

// Ctrl+Alt+S gives Ctrl+Mod1+s, Ctrl+Mod1+Shift+s, Ctrl+Mod1+Mod4+s and Ctrl+Mod1+Shift+Mod4+s.
// Binding and unbinding both build their commands from this list, so a change here reaches both.
std::vector<std::string> sway_key_combinations(const Shortcut& shortcut) {
  if (shortcut.key < 'A' || shortcut.key > 'Z')
    return {};
  std::string base;
  if ((shortcut.modifiers & kModifierControl) != 0)
    base += "Ctrl+";
  if ((shortcut.modifiers & kModifierAlt) != 0)
    base += "Mod1+";
  const char key = static_cast<char>(std::tolower(static_cast<unsigned char>(shortcut.key)));
  std::vector<std::string> out;
  for (std::uint32_t extra : {0u, unsigned{kModifierShift}, unsigned{kModifierSuper},
                              unsigned{kModifierShift | kModifierSuper}}) {
    const std::uint32_t all = shortcut.modifiers | extra;
    if (extra != 0 && (shortcut.modifiers & extra) == extra)
      continue;  // the same combination as one before
    std::string combination = base;
    if ((all & kModifierShift) != 0)
      combination += "Shift+";
    if ((all & kModifierSuper) != 0)
      combination += "Mod4+";
    out.push_back(combination + key);
  }
  return out;
}

SwayIpcShortcuts::SwayIpcShortcuts(ShortcutHandler handler) : handler_(std::move(handler)) {}

SwayIpcShortcuts::~SwayIpcShortcuts() {
  while (!registered_.empty())
    (void)unregister_shortcut(registered_.back().shortcut);
  stop_listening();
}

bool SwayIpcShortcuts::available() {
  Result<GObjectPtr<GSocketConnection>> connection = connect_to_sway();
  return static_cast<bool>(connection);
}

bool SwayIpcShortcuts::can_register(const Shortcut& shortcut) {
  return !sway_key_combinations(shortcut).empty() && available();
}

Result<void> SwayIpcShortcuts::run_commands(const std::vector<std::string>& commands) {
  Result<GObjectPtr<GSocketConnection>> connection = connect_to_sway();
  if (!connection)
    return connection.error();
  std::string joined;
  for (const std::string& command : commands)
    joined += (joined.empty() ? "" : "; ") + command;
  Result<std::string> reply = exchange(connection->get(), kRunCommand, joined);
  if (!reply)
    return reply.error();
  if (!succeeded(*reply))
    return make_error("sway refused: " + *reply);
  return {};
}

Result<void> SwayIpcShortcuts::register_shortcut(const Shortcut& shortcut) {
  if (std::ranges::any_of(registered_, [&](const Registered& r) { return r.shortcut == shortcut; }))
    return {};
  const std::vector<std::string> combinations = sway_key_combinations(shortcut);
  if (combinations.empty())
    return make_error("sway binds letters only");
  // Subscribed before anything is bound, so that no use of the new bindings goes unreported.
  if (Result<void> listening = listen(); !listening)
    return listening;
  const std::string word = nop_word(shortcut);
  std::vector<std::string> binds;
  // A command reads "bindsym --no-repeat Ctrl+Mod1+s nop tandemo-shortcut-s". Without --no-repeat
  // a held key would run the binding again and again, each time a new press for the handler.
  for (const std::string& combination : combinations)
    binds.push_back("bindsym --no-repeat " + combination + " nop " + word);
  if (Result<void> bound = run_commands(binds); !bound) {
    // Whatever part of it sway took goes again.
    std::vector<std::string> unbinds;
    for (const std::string& combination : combinations)
      unbinds.push_back("unbindsym --no-repeat " + combination);
    (void)run_commands(unbinds);
    // listen() may have connected for this shortcut alone; with others registered the connection
    // is still needed.
    if (registered_.empty())
      stop_listening();
    return bound;
  }
  // Recorded only after sway took the whole batch, so bind_again does not replay a refused
  // shortcut.
  registered_.push_back({shortcut, word});
  return {};
}

Result<void> SwayIpcShortcuts::unregister_shortcut(const Shortcut& shortcut) {
  const auto found = std::ranges::find_if(
      registered_, [&](const Registered& r) { return r.shortcut == shortcut; });
  if (found == registered_.end())
    return {};
  registered_.erase(found);
  if (registered_.empty())
    stop_listening();
  std::vector<std::string> unbinds;
  for (const std::string& combination : sway_key_combinations(shortcut))
    unbinds.push_back("unbindsym --no-repeat " + combination);
  return run_commands(unbinds);
}

Result<void> SwayIpcShortcuts::listen() {
  if (events_)
    return {};
  Result<GObjectPtr<GSocketConnection>> connection = connect_to_sway();
  if (!connection)
    return connection.error();
  // Workspace events too: a reload of sway's configuration (which any keyboard can ask for,
  // the peer's too) drops the bindings made at run time, and sway tells of it as one.
  Result<std::string> reply =
      exchange(connection->get(), kSubscribe, R"(["binding", "workspace"])");
  if (!reply)
    return reply.error();
  if (!succeeded(*reply))
    return make_error("sway refused the binding events");
  // Kept only once sway accepted the subscription; after a failure events_ stays empty and the
  // next registration tries again.
  events_ = std::move(*connection);
  GSocket* socket = g_socket_connection_get_socket(events_.get());
  // read_events reads until the socket would block; in blocking mode its last read would hold up
  // the main loop.
  g_socket_set_blocking(socket, FALSE);
  events_source_ = g_socket_create_source(
      socket, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), nullptr);
  // The source holds a bare `this`, so it must be destroyed before the object is, which the
  // destructor's stop_listening() does.
  g_source_set_callback(events_source_, G_SOURCE_FUNC(&SwayIpcShortcuts::on_readable), this,
                        nullptr);
  g_source_attach(events_source_, nullptr);
  return {};
}

// May run inside the source's own callback: once destroyed, the source does not fire again,
// whatever on_readable returns. Dropping pending_ keeps half an event from being put before the
// first bytes of a later connection. registered_ is left as it is.
void SwayIpcShortcuts::stop_listening() {
  if (events_source_ != nullptr) {
    g_source_destroy(events_source_);
    g_source_unref(events_source_);
    events_source_ = nullptr;
  }
  events_.reset();
  pending_.clear();
}

gboolean SwayIpcShortcuts::on_readable(GSocket*, GIOCondition, gpointer self) {
  static_cast<SwayIpcShortcuts*>(self)->read_events();
  return G_SOURCE_CONTINUE;
}

void SwayIpcShortcuts::read_events() {
  GSocket* socket = g_socket_connection_get_socket(events_.get());
  std::array<char, 4096> buffer{};
  for (;;) {
    GError* error = nullptr;
    const gssize n = g_socket_receive(socket, buffer.data(), buffer.size(), nullptr, &error);
    const GErrorPtr owned(error);
    if (n < 0 && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_WOULD_BLOCK))
      break;
    if (n <= 0) {
      // Sway has gone: its bindings went with it.
      stop_listening();
      return;
    }
    pending_.append(buffer.data(), static_cast<std::size_t>(n));
  }
  // One read can bring several events or part of one. With a length of 100, 114 bytes are needed;
  // at 113 the loop returns and the bytes wait in pending_ for the next call.
  while (pending_.size() >= kHeaderSize) {
    const auto header = read_header(pending_.data());
    if (!header) {
      stop_listening();  // not sway's framing: nothing after it can be trusted to line up
      return;
    }
    const auto [length, type] = *header;
    if (pending_.size() < kHeaderSize + length)
      return;
    // Copied and cut from pending_ before it is acted on, because the handler may unregister the
    // last shortcut, which clears pending_.
    const std::string payload = pending_.substr(kHeaderSize, length);
    pending_.erase(0, kHeaderSize + length);
    const nlohmann::json event = nlohmann::json::parse(payload, nullptr, false);
    if (type == kWorkspaceEvent && event.is_object() && event.value("change", "") == "reload") {
      bind_again();
      continue;
    }
    if (type != kBindingEvent)
      continue;
    if (!event.is_object() || event.value("change", "") != "run" || !event.contains("binding") ||
        !event["binding"].is_object())
      continue;
    const nlohmann::json& binding = event["binding"];
    if (binding.contains("command") && binding["command"].is_string())
      on_binding(binding["command"].get<std::string>());
    if (!events_)
      return;  // the handler stopped everything, and the bindings with it
  }
}

// Uses the stored words, so events from the new bindings match in on_binding as before. A failure
// is dropped: the shortcuts stay registered here, and the next reload event tries again.
void SwayIpcShortcuts::bind_again() {
  std::vector<std::string> binds;
  for (const Registered& registered : registered_) {
    for (const std::string& combination : sway_key_combinations(registered.shortcut))
      binds.push_back("bindsym --no-repeat " + combination + " nop " + registered.word);
  }
  if (!binds.empty())
    (void)run_commands(binds);
}

// Sway reports the use of other bindings too, such as those in the user's configuration. Only a
// command equal as a whole to "nop " and a registered word reaches the handler.
void SwayIpcShortcuts::on_binding(const std::string& command) {
  for (const Registered& registered : registered_) {
    if (command != "nop " + registered.word)
      continue;
    // A copy, because the handler may unregister the shortcut during the first call and so erase
    // the entry that `registered` refers to. For the same reason the loop is left straight
    // afterwards.
    const Shortcut shortcut = registered.shortcut;
    // Sway reports a binding's use once: a press, with its release at once.
    handler_(shortcut, ShortcutState::kPressed);
    handler_(shortcut, ShortcutState::kReleased);
    return;
  }
}

}  // namespace tandemo_helper
