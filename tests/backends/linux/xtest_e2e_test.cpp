// End to end on a private Xvfb: input messages through the channel, the remote-input thread and
// XTest, checked from a plain Xlib window of the test and XQueryPointer.

// Google Test first: Xlib defines macros (None, Bool) that clash with its templates.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xrandr.h>
#include <X11/keysym.h>

#include "backends/linux/input/xtest_synthesizer.h"
#include "backends/linux/posix_threads.h"
#include "input/input_thread.h"
#include "xvfb_server.h"

namespace tandemo_helper {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A full-screen window with the keyboard focus that reports key and button events.
class TestWindow {
 public:
  explicit TestWindow(const std::string& display_name)
      : display_(XOpenDisplay(display_name.c_str())) {
    if (!display_)
      return;
    window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1280, 720, 0, 0, 0);
    XSelectInput(
        display_, window_,
        KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask | StructureNotifyMask);
    XMapWindow(display_, window_);
    XEvent event;
    do {
      XNextEvent(display_, &event);
    } while (event.type != MapNotify);
    // Xlib keeps core mapping notices to itself once XKB is in use; ask for XKB's own, as GTK
    // does.
    int opcode = 0, error_base = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
    if (XkbQueryExtension(display_, &opcode, &xkb_event_base_, &error_base, &major, &minor)) {
      XkbSelectEvents(display_, XkbUseCoreKbd, XkbMapNotifyMask, XkbMapNotifyMask);
    } else {
      xkb_event_base_ = -1;
    }
    XSetInputFocus(display_, window_, RevertToParent, CurrentTime);
    XSync(display_, False);
  }
  ~TestWindow() {
    if (display_)
      XCloseDisplay(display_);
  }
  bool ok() const { return display_ != nullptr; }
  Display* display() const { return display_; }

  std::pair<int, int> pointer() const {
    Window root, child;
    int root_x = 0, root_y = 0, x = 0, y = 0;
    unsigned mask = 0;
    XQueryPointer(display_, DefaultRootWindow(display_), &root, &child, &root_x, &root_y, &x, &y,
                  &mask);
    return {root_x, root_y};
  }

  // Waits until the pointer is at `expected` or the time is up; returns where it is.
  std::pair<int, int> wait_for_pointer(std::pair<int, int> expected) const {
    const auto deadline = Clock::now() + 5s;
    auto at = pointer();
    while (at != expected && Clock::now() < deadline) {
      std::this_thread::sleep_for(1ms);
      at = pointer();
    }
    return at;
  }

  // The next key or button event, keeping the keyboard mapping current as a real client does.
  std::optional<XEvent> next_input_event(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
      while (XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        if (note_mapping_change(event)) {
          // a core or XKB notice of a changed mapping
        } else if (event.type == KeyPress || event.type == KeyRelease ||
                   event.type == ButtonPress || event.type == ButtonRelease) {
          return event;
        }
      }
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0)
        return std::nullopt;
      pollfd pfd{ConnectionNumber(display_), POLLIN, 0};
      poll(&pfd, 1, static_cast<int>(left.count()));
    }
  }

  KeySym keysym_of(const XKeyEvent& key) { return keysym_for(key); }

  // The mapping changes the window was told of since the last call (each change sends a core
  // notice and XKB's own; XKB's are counted).
  int count_mapping_changes() {
    while (XPending(display_) > 0) {
      XEvent event;
      XNextEvent(display_, &event);
      note_mapping_change(event);
    }
    return std::exchange(mapping_changes_, 0);
  }

  // How many key codes carry `keysym` in the server's mapping now.
  int keycodes_with(KeySym keysym) const {
    int min = 0, max = 0, per = 0;
    XDisplayKeycodes(display_, &min, &max);
    KeySym* symbols = XGetKeyboardMapping(display_, static_cast<KeyCode>(min), max - min + 1, &per);
    int count = 0;
    for (int code = 0; code <= max - min; ++code) {
      bool found = false;
      for (int c = 0; c < per; ++c)
        found = found || symbols[code * per + c] == keysym;
      count += found;
    }
    XFree(symbols);
    return count;
  }

  // The characters of the next `count` non-modifier key presses.
  std::u32string typed(std::size_t count, std::chrono::milliseconds timeout) {
    std::u32string out;
    const auto deadline = Clock::now() + timeout;
    while (out.size() < count) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      auto event = next_input_event(std::max(left, 0ms));
      if (!event)
        break;
      if (event->type != KeyPress)
        continue;
      const KeySym keysym = keysym_for(event->xkey);
      if (IsModifierKey(keysym))
        continue;
      if (keysym < 0x100) {
        out += static_cast<char32_t>(keysym);
      } else if ((keysym & 0xFF000000) == 0x01000000) {
        out += static_cast<char32_t>(keysym & 0xFFFFFF);
      } else {
        out += U'\uFFFD';
      }
    }
    return out;
  }

 private:
  bool note_mapping_change(const XEvent& event) {
    if (event.type != MappingNotify && event.type != xkb_event_base_)
      return false;
    mapping_stale_ = true;
    if (event.type == xkb_event_base_)
      ++mapping_changes_;
    return true;
  }

  // Translates like GTK does: after any mapping change the whole mapping is fetched again when
  // the next key needs translating, so keys typed on a briefly remapped key code read right.
  KeySym keysym_for(const XKeyEvent& key) {
    if (mapping_stale_) {
      XDisplayKeycodes(display_, &min_code_, &max_code_);
      KeySym* symbols = XGetKeyboardMapping(display_, static_cast<KeyCode>(min_code_),
                                            max_code_ - min_code_ + 1, &per_code_);
      mapping_.assign(symbols, symbols + (max_code_ - min_code_ + 1) * per_code_);
      XFree(symbols);
      mapping_stale_ = false;
    }
    const auto at = [&](int column) {
      return mapping_[static_cast<std::size_t>(
          (static_cast<int>(key.keycode) - min_code_) * per_code_ + column)];
    };
    // AltGr (ISO_Level3_Shift, on Mod5 in every standard keymap) picks the third and fourth
    // levels, which the core mapping lists after the second group.
    const bool level3 = (key.state & Mod5Mask) != 0 && per_code_ > 5;
    const int first = level3 ? 4 : 0;
    KeySym lower = NoSymbol, upper = NoSymbol;
    XConvertCase(at(first), &lower, &upper);
    if (!(key.state & ShiftMask))
      return at(first);
    return at(first + 1) != NoSymbol ? at(first + 1) : upper;
  }

  Display* display_ = nullptr;
  Window window_ = 0;
  int xkb_event_base_ = -1;
  bool mapping_stale_ = true;
  int mapping_changes_ = 0;
  std::vector<KeySym> mapping_;
  int min_code_ = 0, max_code_ = 0, per_code_ = 0;
};

class XTestEndToEnd : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto started = XvfbServer::start("1280x720x24");
    if (started)
      server_ = std::move(*started).release();
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
    ASSERT_NE(server_, nullptr) << "Xvfb did not start";
    window_ = std::make_unique<TestWindow>(server_->display());
    ASSERT_TRUE(window_->ok());
    channel_ = std::make_shared<InputChannel>();
    auto thread = start_input_thread(
        channel_, std::make_unique<XTestSynthesizer>(server_->display()), threads_);
    ASSERT_TRUE(thread.ok());
    thread_ = std::move(*thread);
  }
  void TearDown() override {
    if (channel_)
      channel_->close();
    if (thread_.joinable())
      thread_.join();
  }
  void send(const std::string& message) { channel_->send(message); }

  int unicode_symbols_in_mapping() const {
    Display* display = window_->display();
    int min = 0, max = 0, per = 0;
    XDisplayKeycodes(display, &min, &max);
    KeySym* symbols = XGetKeyboardMapping(display, static_cast<KeyCode>(min), max - min + 1, &per);
    int count = 0;
    for (int i = 0; i < (max - min + 1) * per; ++i) {
      count += (symbols[i] & 0xFF000000) == 0x01000000;
    }
    XFree(symbols);
    return count;
  }

  // Waits until the mapping holds `count` Unicode symbols again.
  bool wait_for_unicode_symbols(int count) const {
    const auto deadline = Clock::now() + 10s;
    while (unicode_symbols_in_mapping() != count && Clock::now() < deadline)
      std::this_thread::sleep_for(10ms);
    return unicode_symbols_in_mapping() == count;
  }

  static XvfbServer* server_;
  PosixThreads threads_;
  std::unique_ptr<TestWindow> window_;
  std::shared_ptr<InputChannel> channel_;
  std::thread thread_;
};
XvfbServer* XTestEndToEnd::server_ = nullptr;

TEST_F(XTestEndToEnd, MovesLandOnTheExpectedPixel) {
  const std::pair<const char*, std::pair<int, int>> cases[] = {
      {R"({"t":"move","x":0,"y":0})", {0, 0}},
      {R"({"t":"move","x":1,"y":1})", {1279, 719}},
      {R"({"t":"move","x":0.5,"y":0.25})", {640, 180}},  // 639.5 rounds up, 179.75 to 180
      {R"({"t":"down","b":0,"x":0.1,"y":0.9})", {128, 647}},
  };
  for (const auto& [message, expected] : cases) {
    send(message);
    EXPECT_EQ(window_->wait_for_pointer(expected), expected) << message;
  }
  send(R"({"t":"up","b":0})");
}

TEST_F(XTestEndToEnd, ButtonsAndWheelArriveAsXButtons) {
  send(R"({"t":"move","x":0.5,"y":0.5})");
  send(R"({"t":"down","b":2})");
  send(R"({"t":"up","b":2})");
  send(R"({"t":"wheel","dx":-1,"dy":1})");
  std::vector<std::pair<int, unsigned>> seen;  // (type, button)
  while (seen.size() < 6) {
    auto event = window_->next_input_event(5s);
    if (!event)
      break;
    seen.emplace_back(event->type, event->xbutton.button);
  }
  const std::vector<std::pair<int, unsigned>> expected = {{ButtonPress, 3u}, {ButtonRelease, 3u},
                                                          {ButtonPress, 5u}, {ButtonRelease, 5u},
                                                          {ButtonPress, 6u}, {ButtonRelease, 6u}};
  EXPECT_EQ(seen, expected);
}

TEST_F(XTestEndToEnd, KeysAndTextReachAWindow) {
  const int unicode_symbols_before = unicode_symbols_in_mapping();
  send(R"({"t":"key","code":"KeyQ","down":true})");
  send(R"({"t":"key","code":"KeyQ","down":false})");
  EXPECT_EQ(window_->typed(1, 5s), U"q");
  send(R"({"t":"text","s":"Hi ÄäЖ€!"})");
  EXPECT_EQ(window_->typed(8, 10s), U"Hi ÄäЖ€!");
  send(R"({"t":"key","code":"KeyZ","down":true})");
  send(R"({"t":"key","code":"KeyZ","down":false})");
  EXPECT_EQ(window_->typed(1, 5s), U"z");
  // The spare key codes lent to the text are given back once no text needs them, without any
  // further input.
  EXPECT_TRUE(wait_for_unicode_symbols(unicode_symbols_before));
}

TEST_F(XTestEndToEnd, AFloodOfTextsNeedingSpareKeyCodesChangesTheMappingOnlyNowAndThen) {
  const int unicode_symbols_before = unicode_symbols_in_mapping();
  window_->count_mapping_changes();
  // Two hundred texts that all need the same lent key codes, then a few that need others.
  std::u32string expected;
  for (int i = 0; i < 200; ++i) {
    send(R"({"t":"text","s":"ЖЖ€"})");
    expected += U"ЖЖ€";
  }
  send(R"({"t":"text","s":"ЮЯ"})");
  expected += U"ЮЯ";
  EXPECT_EQ(window_->typed(expected.size(), 30s), expected);
  EXPECT_TRUE(wait_for_unicode_symbols(unicode_symbols_before));
  // Four codes lent once and given back once, each change a few XKB notices: not a change per
  // text (each notice makes every client, the window manager first, read the mapping again).
  const int changes = window_->count_mapping_changes();
  EXPECT_LE(changes, 40) << changes << " mapping notices for 201 texts";
}

TEST_F(XTestEndToEnd, KeysTheLayoutLacksAreLentASpareKeyCode) {
  const int unicode_symbols_before = unicode_symbols_in_mapping();
  send(R"({"t":"key","code":"F20","down":true})");
  auto press = window_->next_input_event(5s);
  ASSERT_TRUE(press.has_value());
  EXPECT_EQ(press->type, KeyPress);
  EXPECT_EQ(window_->keysym_of(press->xkey), static_cast<KeySym>(XK_F20));
  send(R"({"t":"key","code":"F20","down":false})");
  auto release = window_->next_input_event(5s);
  ASSERT_TRUE(release.has_value());
  EXPECT_EQ(release->type, KeyRelease);
  EXPECT_EQ(release->xkey.keycode, press->xkey.keycode);
  // Given back once the release is through: a later key arrives only after that.
  send(R"({"t":"key","code":"KeyZ","down":true})");
  send(R"({"t":"key","code":"KeyZ","down":false})");
  EXPECT_EQ(window_->typed(1, 5s), U"z");
  EXPECT_EQ(window_->keycodes_with(XK_F20), 0);
  EXPECT_EQ(unicode_symbols_in_mapping(), unicode_symbols_before);
}

TEST_F(XTestEndToEnd, KeysGiveTheirFirstLevelSymbolWhateverNumLockSays) {
  // Xvfb starts with NumLock off, where the keypad's own key codes are the cursor keys: the
  // digits must come from lent key codes instead.
  for (const auto& [code, keysym] :
       {std::pair{"Numpad4", XK_KP_4}, std::pair{"Numpad0", XK_KP_0}, std::pair{"KeyQ", XK_q}}) {
    send(std::string(R"({"t":"key","code":")") + code + R"(","down":true})");
    auto press = window_->next_input_event(5s);
    ASSERT_TRUE(press.has_value()) << code;
    EXPECT_EQ(press->xkey.state & Mod2Mask, 0u) << "NumLock is on";
    EXPECT_EQ(window_->keysym_of(press->xkey), static_cast<KeySym>(keysym)) << code;
    send(std::string(R"({"t":"key","code":")") + code + R"(","down":false})");
    auto release = window_->next_input_event(5s);
    ASSERT_TRUE(release.has_value()) << code;
    EXPECT_EQ(release->xkey.keycode, press->xkey.keycode) << code;
  }
}

TEST_F(XTestEndToEnd, TextLeavesAKeyTheRemoteSideHoldsHeld) {
  send(R"({"t":"key","code":"KeyA","down":true})");
  auto held = window_->next_input_event(5s);
  ASSERT_TRUE(held.has_value());
  ASSERT_EQ(held->type, KeyPress);
  send(R"({"t":"text","s":"a"})");
  auto typed = window_->next_input_event(10s);
  auto typed_up = window_->next_input_event(10s);
  ASSERT_TRUE(typed.has_value() && typed_up.has_value());
  EXPECT_EQ(typed->type, KeyPress);
  EXPECT_NE(typed->xkey.keycode, held->xkey.keycode);
  EXPECT_EQ(window_->keysym_of(typed->xkey), static_cast<KeySym>(XK_a));
  EXPECT_EQ(typed_up->type, KeyRelease);
  EXPECT_EQ(typed_up->xkey.keycode, typed->xkey.keycode);
  send(R"({"t":"key","code":"KeyA","down":false})");
  auto released = window_->next_input_event(5s);
  ASSERT_TRUE(released.has_value());
  EXPECT_EQ(released->type, KeyRelease);
  EXPECT_EQ(released->xkey.keycode, held->xkey.keycode);
}

TEST_F(XTestEndToEnd, AHeldKeyIsReleasedAfterSixSecondsOfSilence) {
  send(R"({"t":"key","code":"ShiftLeft","down":true})");
  auto press = window_->next_input_event(5s);
  ASSERT_TRUE(press.has_value());
  EXPECT_EQ(press->type, KeyPress);
  const auto pressed_at = Clock::now();
  auto release = window_->next_input_event(10s);
  ASSERT_TRUE(release.has_value());
  EXPECT_EQ(release->type, KeyRelease);
  EXPECT_EQ(release->xkey.keycode, press->xkey.keycode);
  EXPECT_GE(Clock::now() - pressed_at, 5500ms);
}

TEST_F(XTestEndToEnd, ThePrimaryOutputDecidesWhenRandRNamesOne) {
  Display* display = window_->display();
  XRRScreenResources* resources = XRRGetScreenResources(display, DefaultRootWindow(display));
  ASSERT_NE(resources, nullptr);
  if (resources->noutput == 0) {
    XRRFreeScreenResources(resources);
    GTEST_SKIP() << "this X server has no RandR outputs";
  }
  XRRSetOutputPrimary(display, DefaultRootWindow(display), resources->outputs[0]);
  XRRFreeScreenResources(resources);
  XSync(display, False);
  send(R"({"t":"move","x":1,"y":0.5})");
  EXPECT_EQ(window_->wait_for_pointer({1279, 360}), std::make_pair(1279, 360));
  XRRSetOutputPrimary(display, DefaultRootWindow(display), None);
  XSync(display, False);
}

// Loads a keyboard layout into the server, as setxkbmap does: the components its rules give for
// the layout, compiled by the server. Read the result back with `symbol_at` on a new connection.
bool load_keyboard_layout(const std::string& display_name, const char* keycodes,
                          const char* symbols) {
  Display* display = XOpenDisplay(display_name.c_str());
  if (!display)
    return false;
  std::string keycodes_name = keycodes, types = "complete", compat = "complete",
              symbols_name = symbols, geometry = "pc(pc105)";
  XkbComponentNamesRec names{};
  names.keycodes = keycodes_name.data();
  names.types = types.data();
  names.compat = compat.data();
  names.symbols = symbols_name.data();
  names.geometry = geometry.data();
  XkbDescPtr loaded = XkbGetKeyboardByName(display, XkbUseCoreKbd, &names, XkbGBN_AllComponentsMask,
                                           XkbGBN_AllComponentsMask & ~XkbGBN_GeometryMask, True);
  XSync(display, False);
  if (loaded)
    XkbFreeKeyboard(loaded, XkbAllComponentsMask, True);
  XCloseDisplay(display);
  return loaded != nullptr;
}

// The symbol of `keycode` in the server's core mapping now, in `column`.
KeySym symbol_at(const std::string& display_name, int keycode, int column) {
  Display* display = XOpenDisplay(display_name.c_str());
  if (!display)
    return NoSymbol;
  int per = 0;
  KeySym* symbols = XGetKeyboardMapping(display, static_cast<KeyCode>(keycode), 1, &per);
  const KeySym symbol = symbols && column < per ? symbols[column] : NoSymbol;
  if (symbols)
    XFree(symbols);
  XCloseDisplay(display);
  return symbol;
}

// One layout on a private server: what remote keys type there, read from a window of the test.
struct LayoutCase {
  const char* name;
  std::vector<std::string> codes;  // key names pressed in order and released in reverse
  bool local_altgr = false;        // the local user holds AltGr meanwhile
  KeySym expected;                 // the symbol of the one non-modifier key pressed
  int expected_keycode = 0;        // 0: any
};

class XTestLayout : public testing::Test {
 protected:
  void start(const char* keycodes, const char* symbols) {
    auto started = XvfbServer::start("640x480x24");
    ASSERT_TRUE(started.ok()) << "Xvfb did not start";
    server_ = std::move(*started);
    ASSERT_TRUE(load_keyboard_layout(server_->display(), keycodes, symbols));
    window_ = std::make_unique<TestWindow>(server_->display());
    ASSERT_TRUE(window_->ok());
    channel_ = std::make_shared<InputChannel>();
    auto thread = start_input_thread(
        channel_, std::make_unique<XTestSynthesizer>(server_->display()), threads_);
    ASSERT_TRUE(thread.ok());
    thread_ = std::move(*thread);
  }
  void TearDown() override {
    if (channel_)
      channel_->close();
    if (thread_.joinable())
      thread_.join();
  }

  void press_local_altgr(bool down) {
    Display* display = window_->display();
    XTestFakeKeyEvent(display, kAltGrKeycode, down ? True : False, 0);
    XSync(display, False);
  }

  void check(const LayoutCase& c) {
    SCOPED_TRACE(c.name);
    if (c.local_altgr)
      press_local_altgr(true);
    for (const auto& code : c.codes)
      channel_->send(R"({"t":"key","code":")" + code + R"(","down":true})");
    for (auto code = c.codes.rbegin(); code != c.codes.rend(); ++code)
      channel_->send(R"({"t":"key","code":")" + *code + R"(","down":false})");
    std::optional<XEvent> typed;
    int presses = 0, releases = 0;
    // The remote keys' presses and releases, and the press of the local AltGr.
    const int events = static_cast<int>(c.codes.size()) * 2 + (c.local_altgr ? 1 : 0);
    while (presses + releases < events) {
      auto event = window_->next_input_event(5s);
      ASSERT_TRUE(event.has_value())
          << "only " << presses << " presses and " << releases << " releases arrived";
      if (event->type == KeyRelease) {
        ++releases;
        continue;
      }
      ++presses;
      if (event->xkey.keycode == kAltGrKeycode)
        continue;  // the local AltGr itself
      if (!IsModifierKey(window_->keysym_of(event->xkey)))
        typed = event;
    }
    if (c.local_altgr) {
      press_local_altgr(false);
      auto release = window_->next_input_event(5s);
      ASSERT_TRUE(release.has_value() && release->type == KeyRelease &&
                  release->xkey.keycode == kAltGrKeycode);
    }
    ASSERT_TRUE(typed.has_value());
    const KeySym got = window_->keysym_of(typed->xkey);
    EXPECT_EQ(got, c.expected) << "typed " << XKeysymToString(got) << ", expected "
                               << XKeysymToString(c.expected);
    if (c.expected_keycode != 0) {
      EXPECT_EQ(static_cast<int>(typed->xkey.keycode), c.expected_keycode);
    }
  }

  // AltGr on the right of the space bar: evdev code 100 + 8.
  static constexpr unsigned kAltGrKeycode = 108;

  std::unique_ptr<XvfbServer> server_;
  std::unique_ptr<TestWindow> window_;
  std::shared_ptr<InputChannel> channel_;
  PosixThreads threads_;
  std::thread thread_;
};

TEST_F(XTestLayout, FrenchKeysTypeWhatTheirKeysGiveOnAzerty) {
  start("evdev+aliases(azerty)", "pc+fr+inet(evdev)");
  // The layout took effect: the top-row key 1 gives "&", the US Q key gives "a".
  ASSERT_EQ(symbol_at(server_->display(), 10, 0), static_cast<KeySym>(XK_ampersand));
  ASSERT_EQ(symbol_at(server_->display(), 24, 0), static_cast<KeySym>(XK_a));
  const LayoutCase cases[] = {
      {"digit one is the ampersand key", {"Digit1"}, false, XK_ampersand, 10},
      {"shift gives its digit", {"ShiftLeft", "Digit1"}, false, XK_1, 10},
      {"digit two", {"Digit2"}, false, XK_eacute, 11},
      {"altgr on digit two", {"Digit2"}, true, XK_asciitilde, 11},
      {"letters follow the layout", {"KeyQ"}, false, XK_q, 38},
      {"KeyA", {"KeyA"}, false, XK_a, 24},
      {"shifted letter", {"ShiftRight", "KeyA"}, false, XK_A, 24},
      {"semicolon key", {"Semicolon"}, false, XK_m, 47},
      {"minus key", {"Minus"}, false, XK_parenright, 20},
      {"backquote key", {"Backquote"}, false, XK_twosuperior, 49},
      {"comma key", {"Comma"}, false, XK_semicolon, 59},
      {"shifted period key", {"ShiftLeft", "Period"}, false, XK_slash, 60},
      {"enter", {"Enter"}, false, XK_Return, 36},
      {"keypad digit ignores numlock", {"Numpad4"}, false, XK_KP_4},
  };
  for (const LayoutCase& c : cases)
    check(c);
}

TEST_F(XTestLayout, GermanKeysTypeWhatTheirKeysGiveOnQwertz) {
  start("evdev+aliases(qwertz)", "pc+de+inet(evdev)");
  ASSERT_EQ(symbol_at(server_->display(), 47, 0), static_cast<KeySym>(XK_odiaeresis));
  ASSERT_EQ(symbol_at(server_->display(), 29, 0), static_cast<KeySym>(XK_z));
  const LayoutCase cases[] = {
      {"semicolon key", {"Semicolon"}, false, XK_odiaeresis, 47},
      {"shifted semicolon key", {"ShiftLeft", "Semicolon"}, false, XK_Odiaeresis, 47},
      {"equal key", {"Equal"}, false, XK_dead_acute, 21},
      {"backquote key", {"Backquote"}, false, XK_dead_circumflex, 49},
      {"minus key", {"Minus"}, false, XK_ssharp, 20},
      {"quote key", {"Quote"}, false, XK_adiaeresis, 48},
      {"bracket key", {"BracketLeft"}, false, XK_udiaeresis, 34},
      {"shifted digit seven", {"ShiftLeft", "Digit7"}, false, XK_slash, 16},
      {"altgr on digit seven", {"Digit7"}, true, XK_braceleft, 16},
      {"altgr on the letter q", {"KeyQ"}, true, XK_at, 24},
      {"KeyZ is the z key", {"KeyZ"}, false, XK_z, 29},
      {"KeyY is the y key", {"KeyY"}, false, XK_y, 52},
      {"the key beside left shift", {"IntlBackslash"}, false, XK_less, 94},
      {"keypad decimal gives the layout's separator", {"NumpadDecimal"}, false, XK_KP_Separator},
  };
  for (const LayoutCase& c : cases)
    check(c);
}

// The suite above closes every connection between two cases and opens the next at once; an X
// server that resets when its last client leaves drops connections that arrive meanwhile.
TEST(PrivateXvfb, KeepsStateAndAcceptsClientsWhenTheLastClientLeaves) {
  auto server = XvfbServer::start("640x480x24");
  ASSERT_TRUE(server.ok());
  const std::string name = (*server)->display();
  for (int round = 0; round < 20; ++round) {
    Display* first = XOpenDisplay(name.c_str());
    ASSERT_NE(first, nullptr) << "round " << round;
    XInternAtom(first, "TANDEMO_TEST_PROBE", False);
    XSync(first, False);
    XCloseDisplay(first);
    Display* next = XOpenDisplay(name.c_str());
    ASSERT_NE(next, nullptr) << "round " << round;
    // A reset forgets every atom the clients interned.
    EXPECT_NE(XInternAtom(next, "TANDEMO_TEST_PROBE", True), static_cast<Atom>(None))
        << "round " << round;
    XCloseDisplay(next);
  }
}

// Passes every operation on to a real synthesiser and notes the key presses and releases the
// input thread asked for, and whether any operation succeeded.
class ReleaseWatch : public Synthesizer {
 public:
  explicit ReleaseWatch(Synthesizer& inner) : inner_(inner) {}

  bool wait_for_release(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return released_ > 0; });
  }
  bool wait_for_press(VirtualKey key, std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return std::ranges::count(pressed_, key) > 0; });
  }
  bool any_succeeded() {
    std::lock_guard lock(mutex_);
    return succeeded_;
  }

  Result<DisplaySize> primary_display_size() override {
    return note(inner_.primary_display_size());
  }
  Result<void> move_to_pixel(std::int32_t x, std::int32_t y) override {
    return note(inner_.move_to_pixel(x, y));
  }
  Result<void> press_button(MouseButton b) override { return note(inner_.press_button(b)); }
  Result<void> release_button(MouseButton b) override { return note(inner_.release_button(b)); }
  Result<void> vertical_wheel(std::int32_t n) override { return note(inner_.vertical_wheel(n)); }
  Result<void> horizontal_wheel(std::int32_t n) override {
    return note(inner_.horizontal_wheel(n));
  }
  Result<void> press_key(VirtualKey key) override {
    auto result = inner_.press_key(key);
    std::lock_guard lock(mutex_);
    pressed_.push_back(key);
    changed_.notify_all();
    return note_locked(std::move(result));
  }
  Result<void> release_key(VirtualKey key) override {
    auto result = inner_.release_key(key);
    std::lock_guard lock(mutex_);
    ++released_;
    changed_.notify_all();
    return note_locked(std::move(result));
  }
  Result<void> type_text(std::string_view text) override { return note(inner_.type_text(text)); }
  Result<void> flush() override { return note(inner_.flush()); }

 private:
  template <class T>
  T note(T result) {
    std::lock_guard lock(mutex_);
    return note_locked(std::move(result));
  }
  template <class T>
  T note_locked(T result) {
    succeeded_ = succeeded_ || result.ok();
    return result;
  }

  Synthesizer& inner_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<VirtualKey> pressed_;
  int released_ = 0;
  bool succeeded_ = false;
};

TEST(XTestSynthesizerWithoutDisplay, EveryOperationFailsAndTheThreadKeepsRunning) {
  struct stat info {};
  if (stat("/tmp/.X11-unix/X64999", &info) == 0)
    GTEST_SKIP() << "display :64999 exists";
  XTestSynthesizer synth(":64999");
  EXPECT_FALSE(synth.primary_display_size().ok());
  EXPECT_FALSE(synth.move_to_pixel(1, 1).ok());
  EXPECT_FALSE(synth.press_button(MouseButton::kLeft).ok());
  EXPECT_FALSE(synth.release_button(MouseButton::kLeft).ok());
  EXPECT_FALSE(synth.vertical_wheel(1).ok());
  EXPECT_FALSE(synth.horizontal_wheel(1).ok());
  EXPECT_FALSE(synth.press_key(0x41).ok());
  EXPECT_FALSE(synth.release_key(0x41).ok());
  EXPECT_FALSE(synth.type_text("a").ok());
  EXPECT_FALSE(synth.flush().ok());

  // The thread goes on after every failure: the key it believes held is released by the silence
  // rule (that release fails too), and a message sent after it is still taken up.
  ReleaseWatch watch(synth);
  InputChannel channel;
  std::thread loop([&] { run_input_loop(channel, watch, 20ms); });
  for (const char* message :
       {R"({"t":"move","x":0,"y":0})", R"({"t":"key","code":"KeyA","down":true})",
        R"({"t":"text","s":"a"})"}) {
    EXPECT_TRUE(channel.send(message));
  }
  EXPECT_TRUE(watch.wait_for_release(10s)) << "the silence release never ran";
  EXPECT_TRUE(channel.send(R"({"t":"key","code":"KeyB","down":true})"));
  EXPECT_TRUE(watch.wait_for_press(0x42, 10s)) << "the thread stopped taking messages";
  channel.close();
  loop.join();
  EXPECT_FALSE(watch.any_succeeded());
}

TEST(XTestSynthesizerLostServer, OperationsFailOnceTheServerIsGone) {
  auto server = XvfbServer::start("640x480x24");
  ASSERT_TRUE(server.ok());
  XTestSynthesizer synth((*server)->display());
  ASSERT_TRUE(synth.move_to_pixel(10, 10).ok());
  ASSERT_TRUE(synth.press_key(0x41).ok());
  ASSERT_TRUE(synth.flush().ok());
  (*server)->stop();
  EXPECT_FALSE(synth.move_to_pixel(20, 20).ok() && synth.flush().ok());
  EXPECT_FALSE(synth.primary_display_size().ok());
  EXPECT_FALSE(synth.release_key(0x41).ok());
}

}  // namespace
}  // namespace tandemo_helper
