// The libei connection against a stand-in for the compositor's emulated-input server (libeis) on
// a socket pair: which devices it waits for, where it places the pointer, and what reaches the
// server, in what order.

#include "backends/linux/input/ei_input.h"

#include <gtest/gtest.h>
#include <libeis.h>
#include <linux/input-event-codes.h>
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>
#include <xkbcommon/xkbcommon.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tandemo_helper {
namespace {

using namespace std::chrono_literals;

// A keymap in shared memory, as a compositor hands its keyboard's over.
int keymap_memory(const char* layout, std::size_t& size) {
  xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES);
  const xkb_rule_names names{"evdev", "pc105", layout, "", nullptr};
  xkb_keymap* keymap = xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
  char* text = xkb_keymap_get_as_string(keymap, XKB_KEYMAP_FORMAT_TEXT_V1);
  size = std::strlen(text) + 1;
  const int fd = memfd_create("keymap", MFD_CLOEXEC);
  EXPECT_EQ(write(fd, text, size), static_cast<ssize_t>(size));
  std::free(text);
  xkb_keymap_unref(keymap);
  xkb_context_unref(context);
  return fd;
}

struct Region {
  std::uint32_t x, y, width, height;
};

// The server side, on a thread of its own: one seat; once the client binds it, an absolute
// pointer with buttons and a wheel on the given regions and a keyboard with a German keymap, both
// resumed. Every event the client sends is written down as a line of text.
class StandInEis {
 public:
  explicit StandInEis(std::vector<Region> regions, bool give_devices = true)
      : regions_(std::move(regions)), give_devices_(give_devices), eis_(eis_new(nullptr)) {
    eis_setup_backend_fd(eis_);
    client_fd_ = eis_backend_fd_add_client(eis_);
    thread_ = std::thread([this] { serve(); });
  }
  ~StandInEis() {
    stopping_ = true;
    thread_.join();
    eis_unref(eis_);
  }

  int client_fd() const { return client_fd_; }

  // Waits until the server has written `count` lines, and returns them.
  std::vector<std::string> lines(std::size_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, 10s, [&] { return lines_.size() >= count; });
    return lines_;
  }
  // Ends the client's connection from the server's side.
  void disconnect() { disconnecting_ = true; }

 private:
  void note(std::string line) {
    const std::lock_guard<std::mutex> lock(mutex_);
    lines_.push_back(std::move(line));
    changed_.notify_all();
  }

  void serve() {
    while (!stopping_) {
      pollfd socket{eis_get_fd(eis_), POLLIN, 0};
      poll(&socket, 1, 20);
      eis_dispatch(eis_);
      if (disconnecting_ && client_ != nullptr) {
        eis_client_disconnect(client_);
        client_ = nullptr;
      }
      while (eis_event* event = eis_get_event(eis_)) {
        handle(event);
        eis_event_unref(event);
      }
    }
  }

  void handle(eis_event* event) {
    switch (eis_event_get_type(event)) {
      case EIS_EVENT_CLIENT_CONNECT: {
        client_ = eis_event_get_client(event);
        eis_client_connect(client_);
        eis_seat* seat = eis_client_new_seat(client_, "seat");
        for (eis_device_capability capability :
             {EIS_DEVICE_CAP_POINTER_ABSOLUTE, EIS_DEVICE_CAP_BUTTON, EIS_DEVICE_CAP_SCROLL,
              EIS_DEVICE_CAP_KEYBOARD})
          eis_seat_configure_capability(seat, capability);
        eis_seat_add(seat);
        break;
      }
      case EIS_EVENT_SEAT_BIND: {
        if (!give_devices_ || added_)
          break;
        added_ = true;
        eis_seat* seat = eis_event_get_seat(event);
        eis_device* pointer = eis_seat_new_device(seat);
        eis_device_configure_name(pointer, "pointer");
        for (eis_device_capability capability :
             {EIS_DEVICE_CAP_POINTER_ABSOLUTE, EIS_DEVICE_CAP_BUTTON, EIS_DEVICE_CAP_SCROLL})
          eis_device_configure_capability(pointer, capability);
        for (const Region& r : regions_) {
          eis_region* region = eis_device_new_region(pointer);
          eis_region_set_offset(region, r.x, r.y);
          eis_region_set_size(region, r.width, r.height);
          eis_region_add(region);
          eis_region_unref(region);
        }
        eis_device_add(pointer);
        eis_device_resume(pointer);
        eis_device* keyboard = eis_seat_new_device(seat);
        eis_device_configure_name(keyboard, "keyboard");
        eis_device_configure_capability(keyboard, EIS_DEVICE_CAP_KEYBOARD);
        std::size_t size = 0;
        const int keymap_fd = keymap_memory("de", size);
        eis_keymap* keymap = eis_device_new_keymap(keyboard, EIS_KEYMAP_TYPE_XKB, keymap_fd, size);
        eis_keymap_add(keymap);
        eis_keymap_unref(keymap);
        close(keymap_fd);
        eis_device_add(keyboard);
        eis_device_resume(keyboard);
        eis_device_unref(pointer);
        eis_device_unref(keyboard);
        break;
      }
      case EIS_EVENT_POINTER_MOTION_ABSOLUTE:
        note("move " + std::to_string(static_cast<int>(eis_event_pointer_get_absolute_x(event))) +
             " " + std::to_string(static_cast<int>(eis_event_pointer_get_absolute_y(event))));
        break;
      case EIS_EVENT_BUTTON_BUTTON:
        note("button " + std::to_string(eis_event_button_get_button(event)) +
             (eis_event_button_get_is_press(event) ? " down" : " up"));
        break;
      case EIS_EVENT_SCROLL_DISCRETE:
        note("wheel " + std::to_string(eis_event_scroll_get_discrete_dx(event)) + " " +
             std::to_string(eis_event_scroll_get_discrete_dy(event)));
        break;
      case EIS_EVENT_KEYBOARD_KEY:
        note("key " + std::to_string(eis_event_keyboard_get_key(event)) +
             (eis_event_keyboard_get_key_is_press(event) ? " down" : " up"));
        break;
      case EIS_EVENT_FRAME:
        note("frame");
        break;
      default:
        break;
    }
  }

  std::vector<Region> regions_;
  bool give_devices_;
  eis* eis_;
  eis_client* client_ = nullptr;
  int client_fd_ = -1;
  bool added_ = false;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> disconnecting_{false};
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> lines_;
};

std::chrono::steady_clock::time_point in(std::chrono::milliseconds wait) {
  return std::chrono::steady_clock::now() + wait;
}

TEST(EiInput, PlacesThePointerOnThePrimaryRegionAndSendsEachEventAsAFrameInOrder) {
  // A second monitor listed first; the primary one at the desktop's origin.
  StandInEis server({{1280, 0, 1920, 1080}, {0, 0, 1280, 1024}});
  Result<std::unique_ptr<EiInput>> input = EiInput::connect(server.client_fd(), in(10s));
  ASSERT_TRUE(input) << input.error().message;
  EiInput& ei = **input;

  Result<DisplaySize> size = ei.primary_display_size();
  ASSERT_TRUE(size) << size.error().message;
  EXPECT_EQ(*size, (DisplaySize{1280, 1024}));
  ASSERT_TRUE(ei.pointer_to(640, 512));
  ASSERT_TRUE(ei.pointer_to(5000, -7));  // kept on the primary monitor
  ASSERT_TRUE(ei.button(BTN_LEFT, true));
  ASSERT_TRUE(ei.key(KEY_LEFTSHIFT, true));
  ASSERT_TRUE(ei.wheel(0, 2));
  ASSERT_TRUE(ei.wheel(-1, 0));
  ASSERT_TRUE(ei.key(KEY_LEFTSHIFT, false));
  ASSERT_TRUE(ei.button(BTN_LEFT, false));
  const std::vector<std::string> expected = {"move 640 512",    "frame", "move 1279 0",   "frame",
                                             "button 272 down", "frame", "key 42 down",   "frame",
                                             "wheel 0 240",     "frame", "wheel -120 0",  "frame",
                                             "key 42 up",       "frame", "button 272 up", "frame"};
  EXPECT_EQ(server.lines(expected.size()), expected);
}

TEST(EiInput, ReadsTheKeyboardsKeymapForItsChords) {
  StandInEis server({{0, 0, 1280, 1024}});
  Result<std::unique_ptr<EiInput>> input = EiInput::connect(server.client_fd(), in(10s));
  ASSERT_TRUE(input) << input.error().message;
  const XkbKeyChords* chords = (*input)->chords();
  ASSERT_NE(chords, nullptr);
  // The server's keymap is German: z is where a US keyboard has Y.
  EXPECT_EQ(chords->chord_for(keysym_for_code_point(U'z'), (*input)->group()),
            (KeyChord{KEY_Y, {}}));
}

TEST(EiInput, GivesUpWhenTheDesktopGivesNoDevicesInTime) {
  StandInEis server({{0, 0, 1280, 1024}}, /*give_devices=*/false);
  const auto started = std::chrono::steady_clock::now();
  Result<std::unique_ptr<EiInput>> input = EiInput::connect(server.client_fd(), in(300ms));
  ASSERT_FALSE(input);
  EXPECT_EQ(input.error().message, "the desktop gave no pointer and keyboard in time");
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
}

TEST(EiInput, ReportsAConnectionTheDesktopClosed) {
  StandInEis server({{0, 0, 1280, 1024}});
  Result<std::unique_ptr<EiInput>> input = EiInput::connect(server.client_fd(), in(10s));
  ASSERT_TRUE(input) << input.error().message;
  server.disconnect();
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  Result<void> sent;
  while ((sent = (*input)->key(KEY_A, true)) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(10ms);
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error().message, "the desktop closed its input connection");
}

}  // namespace
}  // namespace tandemo_helper
