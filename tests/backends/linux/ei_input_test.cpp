// The libei connection and the synthesiser on it against a stand-in for the compositor's
// emulated-input server (libeis) on a socket pair: which devices it waits for, where it places the
// pointer, which keys type what in the desktop's layout, and what reaches the server, in what
// order.

#include "backends/linux/input/ei_input.h"

#include "backends/linux/ei_synthesizer.h"
#include "recording_synthesizer.h"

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

// Each event the server notes, followed by the frame it came in.
std::vector<std::string> framed(std::initializer_list<const char*> events) {
  std::vector<std::string> lines;
  for (const char* event : events) {
    lines.push_back(event);
    lines.push_back("frame");
  }
  return lines;
}

// The synthesiser on a session whose input goes through the stand-in server (its keymap is
// German), with a recorder standing for the D-Bus route.
class EiSynthesizerTest : public testing::Test {
 protected:
  void SetUp() override {
    Result<std::unique_ptr<EiInput>> connected = EiInput::connect(server_.client_fd(), in(10s));
    ASSERT_TRUE(connected) << connected.error().message;
    input_ = std::move(*connected);
    auto dbus = std::make_unique<RecordingSynthesizer>();
    dbus_ = dbus.get();
    synth_ = std::make_unique<EiSynthesizer>(
        [this]() -> Result<std::shared_ptr<EiInput>> {
          if (!session_)
            return make_error("no session");
          return through_eis_ ? input_ : nullptr;
        },
        std::move(dbus), [this](const std::string& line) { log_.push_back(line); });
  }

  StandInEis server_{{{0, 0, 1280, 1024}}};
  std::shared_ptr<EiInput> input_;
  std::vector<std::string> log_;
  bool session_ = true;
  bool through_eis_ = true;
  RecordingSynthesizer* dbus_ = nullptr;
  std::unique_ptr<EiSynthesizer> synth_;  // last: it releases what it holds as it goes
};

TEST_F(EiSynthesizerTest, KeysAreTheDesktopLayoutsLettersAndElseTheUsPositions) {
  constexpr VirtualKey kVkZ = 0x5A;
  constexpr VirtualKey kVk1 = 0x31;
  constexpr VirtualKey kVkF5 = 0x74;
  for (VirtualKey key : {kVkZ, kVk1, kVkLeftShift, kVkF5}) {
    ASSERT_TRUE(synth_->press_key(key));
    ASSERT_TRUE(synth_->release_key(key));
  }
  // Z is where a US keyboard has Y in the German layout; the others stay at their US places.
  EXPECT_EQ(server_.lines(16), framed({"key 21 down", "key 21 up", "key 2 down", "key 2 up",
                                       "key 42 down", "key 42 up", "key 63 down", "key 63 up"}));
  EXPECT_TRUE(dbus_->events().empty());
}

TEST_F(EiSynthesizerTest, TextIsTypedWithTheLevelKeysOfTheLayoutOrNotAtAll) {
  ASSERT_TRUE(synth_->type_text("Z@"));
  // A character the layout has no key for: nothing of that text is typed, and the log says why.
  EXPECT_FALSE(synth_->type_text("a\u00e9"));
  ASSERT_TRUE(synth_->press_key(0x42));  // B, after the refused text
  EXPECT_EQ(server_.lines(18),
            framed({"key 42 down", "key 21 down", "key 21 up", "key 42 up", "key 100 down",
                    "key 16 down", "key 16 up", "key 100 up", "key 48 down"}));
  ASSERT_EQ(log_.size(), 1u);
  EXPECT_NE(log_[0].find("has no key for \"\u00e9\"; the text was not typed"), std::string::npos)
      << log_[0];
}

TEST_F(EiSynthesizerTest, PointerAndWheelGoOnTheDesktopsOwnDevices) {
  ASSERT_TRUE(synth_->move_to_pixel(100, 200));
  ASSERT_TRUE(synth_->press_button(MouseButton::kRight));
  ASSERT_TRUE(synth_->release_button(MouseButton::kRight));
  ASSERT_TRUE(synth_->vertical_wheel(-3));
  ASSERT_TRUE(synth_->horizontal_wheel(1));
  EXPECT_EQ(server_.lines(10), framed({"move 100 200", "button 273 down", "button 273 up",
                                       "wheel 0 -360", "wheel 120 0"}));
}

TEST_F(EiSynthesizerTest, ASessionIsClosedOnlyOnceNothingIsHeldThroughLibei) {
  // The D-Bus route's flush is what closes an ended session.
  ASSERT_TRUE(synth_->press_key(kVkLeftShift));
  ASSERT_TRUE(synth_->press_button(MouseButton::kLeft));
  ASSERT_TRUE(synth_->flush());
  ASSERT_TRUE(synth_->release_key(kVkLeftShift));
  ASSERT_TRUE(synth_->flush());
  EXPECT_TRUE(dbus_->events().empty());
  ASSERT_TRUE(synth_->release_button(MouseButton::kLeft));
  ASSERT_TRUE(synth_->flush());
  EXPECT_EQ(dbus_->events(), std::vector<std::string>{"flush"});
}

TEST_F(EiSynthesizerTest, ASessionWithoutLibeiGoesOverDBusAndNoSessionNowhere) {
  through_eis_ = false;
  ASSERT_TRUE(synth_->press_key(0x5A));
  ASSERT_TRUE(synth_->move_to_pixel(10, 20));
  ASSERT_TRUE(synth_->type_text("ok"));
  EXPECT_EQ(dbus_->events(),
            (std::vector<std::string>{"press_key 0x5a", "move 10 20", "type_text ok"}));
  session_ = false;
  EXPECT_FALSE(synth_->press_key(0x5A));
  EXPECT_FALSE(synth_->move_to_pixel(10, 20));
  EXPECT_EQ(dbus_->events().size(), 3u);
  // Nothing reached the libei server either: the first line it notes is the one sent now.
  session_ = true;
  through_eis_ = true;
  ASSERT_TRUE(synth_->press_key(0x5A));
  EXPECT_EQ(server_.lines(2), framed({"key 21 down"}));
}

}  // namespace
}  // namespace tandemo_helper
