#include "backends/linux/input/xtest_synthesizer.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xrandr.h>
#include <X11/keysym.h>
#include <poll.h>

#include <algorithm>
#include <thread>
#include <utility>

#include "backends/linux/input/vk_key_positions.h"
#include "backends/linux/input/vk_keysyms.h"
#include "backends/linux/input/x_connection_errors.h"
#include "base/utf8.h"

namespace tandemo_helper {
namespace {

using namespace std::chrono_literals;

// After a failed attempt to reach the display, operations fail fast for this long.
constexpr auto kReconnectInterval = 1s;
// Clients read a changed keyboard mapping asynchronously, often only when they translate the next
// key event. Typing on a freshly remapped key code needs a short pause first, and the mapping
// must stay until the clients have translated the keys; restoring it too early turns the typed
// characters into nothing on a busy machine.
constexpr auto kRemapSettleTime = 15ms;
constexpr auto kRemapHoldTime = 100ms;
// Every mapping change makes every client on the display (the window manager first) read the
// keyboard mapping again. So the key codes lent to a text's characters stay lent to them after
// the text: the next texts with the same characters need no change at all, a character new to
// them takes over the code used longest ago, all changes of one round go out in as few requests
// as the codes allow, and the codes are given back only once no text has used them for a while.
constexpr auto kTextCodesKeptFor = 500ms;
// And at most this many codes change their symbol in a second (a short burst of them at once):
// a flood of ever new characters is typed that much slower instead of keeping every client busy
// reading the mapping.
constexpr double kCodeChangesPerSecond = 16;
constexpr std::size_t kCodeChangesAtOnce = 8;
// The X server is made to catch up (a round trip) after this many events: what has been sent but
// not yet performed stays small, so that input stops soon after the input thread stops sending.
constexpr int kEventsPerRoundTrip = 16;

Error no_display() {
  return make_error("no X display");
}

// Latin-1 characters have key symbols equal to their code point; everything else uses the
// Unicode key symbol range.
KeySym keysym_for_char(char32_t cp) {
  if ((cp >= 0x20 && cp <= 0x7E) || (cp >= 0xA0 && cp <= 0xFF))
    return cp;
  return 0x01000000 | cp;
}

std::int32_t clamp_coordinate(std::int64_t value) {
  // Pointer coordinates travel as 16-bit values in the X protocol.
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, -32768, 32767));
}

}  // namespace

struct XTestSynthesizer::Keystroke {
  unsigned char code = 0;  // 0: type `remap_symbol` on a spare key code instead
  bool shifted = false;
  KeySym remap_symbol = NoSymbol;
};

unsigned long XTestSynthesizer::Keymap::symbol(int code, int column) const {
  return symbols[static_cast<std::size_t>((code - min_code) * per_code + column)];
}

unsigned char XTestSynthesizer::Keymap::code_for(unsigned long keysym,
                                                 std::optional<int> column) const {
  // Lower columns first, like XKeysymToKeycode: the unshifted key wins.
  for (int c = column.value_or(0); c < (column ? *column + 1 : per_code); ++c) {
    for (int code = min_code; code <= max_code; ++code) {
      if (symbol(code, c) == keysym)
        return static_cast<unsigned char>(code);
    }
  }
  return 0;
}

bool XTestSynthesizer::Keymap::has_key(int code) const {
  if (code < min_code || code > max_code)
    return false;
  for (int c = 0; c < per_code; ++c) {
    if (symbol(code, c) != NoSymbol)
      return true;
  }
  return false;
}

XTestSynthesizer::KeyChoice XTestSynthesizer::choose_key(VirtualKey key, const Keymap& map) {
  const KeySym us_symbol = keysym_for_virtual_key(key);
  const std::optional<int> position = x_keycode_of_virtual_key(key);
  const bool has_position = position && map.has_key(*position);
  const auto on_position = [&] { return KeyChoice{static_cast<unsigned char>(*position), 0}; };
  const auto first_level_code = [&map](KeySym symbol) -> unsigned char {
    return symbol == NoSymbol ? 0 : map.code_for(symbol, 0);
  };
  switch (placement_of_virtual_key(key)) {
    case KeyPlacement::kLetter:
      // Letters follow the layout: on AZERTY, KeyA types "a" wherever that key is. A layout
      // without Latin letters types what its key at the US position gives, as Windows does.
      if (const unsigned char code = first_level_code(us_symbol))
        return {code, 0};
      if (has_position)
        return on_position();
      break;
    case KeyPlacement::kPhysical:
      if (has_position)
        return on_position();
      if (const unsigned char code = first_level_code(us_symbol))
        return {code, 0};
      break;
    case KeyPlacement::kKeypadSymbol: {
      // Only a key that gives the symbol on its first level types it whatever NumLock says;
      // keypads give their digits on the second level. The layout still decides the symbol
      // (a comma for the decimal key on many European layouts).
      KeySym symbol = us_symbol;
      if (has_position && IsKeypadKey(map.symbol(*position, 1)))
        symbol = map.symbol(*position, 1);
      if (const unsigned char code = first_level_code(symbol))
        return {code, 0};
      return {0, symbol};
    }
    case KeyPlacement::kSymbol:
      if (const unsigned char code = first_level_code(us_symbol))
        return {code, 0};
      break;
  }
  return {0, us_symbol};
}

XTestSynthesizer::XTestSynthesizer(std::string display_name)
    : display_name_(std::move(display_name)) {}

XTestSynthesizer::~XTestSynthesizer() {
  if (!display_)
    return;
  if (!connection_lost_) {
    for (const auto& [key, code] : pressed_codes_)
      XTestFakeKeyEvent(display_, code, False, 0);
    XSync(display_, False);
    while (!lent_codes_.empty())
      return_lent_code(lent_codes_.begin()->first);
    give_back_text_codes();
    XSync(display_, False);
  }
  forget_x_connection(display_);
  if (!connection_lost_)
    XCloseDisplay(display_);
}

void XTestSynthesizer::on_connection_lost(_XDisplay*, void* self) {
  // Returning (instead of exiting, Xlib's default) leaves the connection unusable but the
  // process alive; the next operation notices and reconnects.
  static_cast<XTestSynthesizer*>(self)->connection_lost_ = true;
}

Result<_XDisplay*> XTestSynthesizer::connection() {
  if (display_ && connection_lost_)
    drop_connection();
  if (display_)
    return display_;

  const auto now = std::chrono::steady_clock::now();
  if (last_attempt_ && now - *last_attempt_ < kReconnectInterval)
    return no_display();
  last_attempt_ = now;
  Display* display = XOpenDisplay(display_name_.empty() ? nullptr : display_name_.c_str());
  if (!display)
    return no_display();
  int event_base = 0, error_base = 0, major = 0, minor = 0;
  if (!XTestQueryExtension(display, &event_base, &error_base, &major, &minor)) {
    XCloseDisplay(display);
    return make_error("the X server has no XTest extension");
  }
  // Errors on this synthesiser's own connections must not end the process: an X protocol error
  // now and then (an output unplugged between two RandR requests) is expected, and a server
  // that goes away only makes synthesis fail.
  keep_process_on_x_errors(display, XProtocolErrors::kDropped,
                           &XTestSynthesizer::on_connection_lost, this);

  int randr_error_base = 0;
  has_randr_ = XRRQueryExtension(display, &randr_event_base_, &randr_error_base) &&
               XRRQueryVersion(display, &major, &minor) && (major > 1 || minor >= 3);
  if (has_randr_) {
    XRRSelectInput(display, DefaultRootWindow(display),
                   RRScreenChangeNotifyMask | RRCrtcChangeNotifyMask | RROutputChangeNotifyMask);
  }
  display_ = display;
  connection_lost_ = false;
  geometry_.reset();
  keymap_.reset();
  pressed_codes_.clear();
  return display_;
}

void XTestSynthesizer::drop_connection() {
  // A connection that hit an I/O error cannot be closed safely; it is left behind.
  forget_x_connection(display_);
  display_ = nullptr;
  connection_lost_ = false;
  geometry_.reset();
  keymap_.reset();
  pressed_codes_.clear();  // a new connection may well be a new server with nothing pressed
  lent_codes_.clear();
  text_codes_.clear();
  unsynced_events_ = 0;
}

Result<void> XTestSynthesizer::connection_state() const {
  if (connection_lost_)
    return make_error("the X connection was lost");
  return {};
}

bool XTestSynthesizer::socket_has_input() const {
  pollfd socket{ConnectionNumber(display_), POLLIN, 0};
  // An error or hang-up counts as input too: reading is how Xlib notices a lost server.
  return ::poll(&socket, 1, 0) != 0;
}

void XTestSynthesizer::handle_pending_events(bool read_connection) {
  // Right after a round trip everything the server sent before its reply is already queued, so
  // the queue alone is enough there. Otherwise one poll() of the socket decides whether Xlib
  // needs to read at all: asking Xlib directly costs a flush and a read attempt on every move.
  const int mode = read_connection && socket_has_input() ? QueuedAfterReading : QueuedAlready;
  while (!connection_lost_ && XEventsQueued(display_, mode) > 0) {
    XEvent event;
    XNextEvent(display_, &event);
    if (event.type == MappingNotify) {
      XRefreshKeyboardMapping(&event.xmapping);
      keymap_.reset();
    } else if (has_randr_ && (event.type == randr_event_base_ + RRScreenChangeNotify ||
                              event.type == randr_event_base_ + RRNotify)) {
      XRRUpdateConfiguration(&event);
      geometry_.reset();
    }
  }
}

Result<XTestSynthesizer::Geometry> XTestSynthesizer::primary_geometry() {
  auto display = connection();
  if (!display)
    return display.error();
  // The geometry is kept only until the server reports any screen, output or CRTC change, so it
  // always answers for the current layout without a round trip per move.
  handle_pending_events(/*read_connection=*/true);
  if (connection_lost_)
    return make_error("the X connection was lost");
  if (geometry_)
    return *geometry_;

  std::optional<Geometry> found;
  if (has_randr_) {
    const Window root = DefaultRootWindow(*display);
    const RROutput primary = XRRGetOutputPrimary(*display, root);
    XRRScreenResources* resources =
        primary != None ? XRRGetScreenResourcesCurrent(*display, root) : nullptr;
    if (resources) {
      if (XRROutputInfo* output = XRRGetOutputInfo(*display, resources, primary)) {
        if (output->crtc != None) {
          if (XRRCrtcInfo* crtc = XRRGetCrtcInfo(*display, resources, output->crtc)) {
            found = Geometry{crtc->x, crtc->y, static_cast<std::int32_t>(crtc->width),
                             static_cast<std::int32_t>(crtc->height)};
            XRRFreeCrtcInfo(crtc);
          }
        }
        XRRFreeOutputInfo(output);
      }
      XRRFreeScreenResources(resources);
    }
  }
  if (!found || found->width <= 0 || found->height <= 0) {
    // No primary output (or no RandR): the whole X screen stands for the primary display.
    const int screen = DefaultScreen(*display);
    found = Geometry{0, 0, DisplayWidth(*display, screen), DisplayHeight(*display, screen)};
  }
  if (connection_lost_)
    return make_error("the X connection was lost");
  if (found->width <= 0 || found->height <= 0)
    return make_error("the display has no size");
  geometry_ = found;
  return *found;
}

Result<const XTestSynthesizer::Keymap*> XTestSynthesizer::keymap() {
  auto display = connection();
  if (!display)
    return display.error();
  handle_pending_events(/*read_connection=*/true);
  if (keymap_)
    return &*keymap_;
  Keymap map;
  XDisplayKeycodes(*display, &map.min_code, &map.max_code);
  const int count = map.max_code - map.min_code + 1;
  KeySym* symbols =
      XGetKeyboardMapping(*display, static_cast<KeyCode>(map.min_code), count, &map.per_code);
  if (!symbols || count <= 0 || map.per_code <= 0) {
    if (symbols)
      XFree(symbols);
    return make_error("no keyboard mapping");
  }
  map.symbols.assign(symbols, symbols + static_cast<std::size_t>(count) * map.per_code);
  XFree(symbols);
  for (int code = map.max_code; code >= map.min_code; --code) {
    bool empty = true;
    for (int c = 0; c < map.per_code && empty; ++c)
      empty = map.symbol(code, c) == NoSymbol;
    if (empty)
      map.spare_codes.push_back(static_cast<unsigned char>(code));
  }
  keymap_ = std::move(map);
  return &*keymap_;
}

Result<DisplaySize> XTestSynthesizer::primary_display_size() {
  const auto geometry = primary_geometry();
  if (!geometry)
    return geometry.error();
  return DisplaySize{geometry->width, geometry->height};
}

Result<void> XTestSynthesizer::move_to_pixel(std::int32_t x, std::int32_t y) {
  // A move follows the size query that produced its pixel, which has just brought the geometry
  // up to date; only without one is it looked up afresh.
  std::optional<Geometry> geometry = display_ && !connection_lost_ ? geometry_ : std::nullopt;
  if (!geometry) {
    const auto fresh = primary_geometry();
    if (!fresh)
      return fresh.error();
    geometry = *fresh;
  }
  XTestFakeMotionEvent(display_, DefaultScreen(display_),
                       clamp_coordinate(std::int64_t{geometry->x} + x),
                       clamp_coordinate(std::int64_t{geometry->y} + y), 0);
  count_event();
  return connection_state();
}

namespace {
// Web numbering (0 left, 1 middle, 2 right) to X pointer buttons.
unsigned x_button(MouseButton button) {
  switch (button) {
    case MouseButton::kLeft:
      return Button1;
    case MouseButton::kMiddle:
      return Button2;
    case MouseButton::kRight:
      return Button3;
  }
  return Button1;
}
}  // namespace

Result<void> XTestSynthesizer::press_button(MouseButton button) {
  auto display = connection();
  if (!display)
    return display.error();
  XTestFakeButtonEvent(*display, x_button(button), True, 0);
  count_event();
  return connection_state();
}

Result<void> XTestSynthesizer::release_button(MouseButton button) {
  auto display = connection();
  if (!display)
    return display.error();
  XTestFakeButtonEvent(*display, x_button(button), False, 0);
  count_event();
  return connection_state();
}

Result<void> XTestSynthesizer::click_button(unsigned button, std::int64_t times) {
  auto display = connection();
  if (!display)
    return display.error();
  for (std::int64_t i = 0; i < times && !connection_lost_; ++i) {
    XTestFakeButtonEvent(*display, button, True, 0);
    XTestFakeButtonEvent(*display, button, False, 0);
    count_event(2);
  }
  return connection_state();
}

// X has no wheel events: each notch is a click of buttons 4/5 (up/down) or 6/7 (left/right).
Result<void> XTestSynthesizer::vertical_wheel(std::int32_t notches) {
  return click_button(notches > 0 ? 5 : 4, notches > 0 ? notches : -std::int64_t{notches});
}

Result<void> XTestSynthesizer::horizontal_wheel(std::int32_t notches) {
  return click_button(notches > 0 ? 7 : 6, notches > 0 ? notches : -std::int64_t{notches});
}

Result<void> XTestSynthesizer::send_key(unsigned char code, bool down) {
  XTestFakeKeyEvent(display_, code, down ? True : False, 0);
  count_event();
  return connection_state();
}

Result<void> XTestSynthesizer::press_key(VirtualKey key) {
  const auto map = keymap();
  if (!map)
    return map.error();
  // A held key is pressed again on its original key code, even if the mapping changed since.
  auto pressed = pressed_codes_.find(key);
  unsigned char code = 0;
  KeySym spare_symbol = NoSymbol;
  if (pressed != pressed_codes_.end()) {
    code = pressed->second;
  } else {
    const KeyChoice choice = choose_key(key, **map);
    code = choice.code;
    spare_symbol = choice.spare_symbol;
  }
  if (code == 0) {
    if (spare_symbol == NoSymbol)
      return make_error("no key for this virtual key");
    // The keyboard lacks the key (F13 and up often are missing entirely): lend it a spare key
    // code for as long as it is held.
    const auto lent = lend_spare_code(spare_symbol);
    if (!lent)
      return lent.error();
    code = *lent;
  }
  pressed_codes_[key] = code;
  return send_key(code, true);
}

Result<unsigned char> XTestSynthesizer::lend_spare_code(unsigned long keysym) {
  const auto map = keymap();
  if (!map)
    return map.error();
  const auto& spares = (*map)->spare_codes;
  const auto free_code = std::ranges::find_if(
      spares, [&](unsigned char spare) { return !lent_codes_.contains(spare); });
  if (free_code == spares.end())
    return make_error("no spare key code");
  const unsigned char code = *free_code;
  std::vector<KeySym> row(static_cast<std::size_t>((*map)->per_code), keysym);
  XChangeKeyboardMapping(display_, code, (*map)->per_code, row.data(), 1);
  XSync(display_, False);
  std::this_thread::sleep_for(kRemapSettleTime);
  lent_codes_.emplace(code, (*map)->per_code);
  keymap_.reset();  // the code is no longer spare
  return code;
}

void XTestSynthesizer::return_lent_code(unsigned char code) {
  const auto lent = lent_codes_.find(code);
  if (lent == lent_codes_.end())
    return;
  const int per_code = lent->second;
  lent_codes_.erase(lent);
  if (connection_lost_)
    return;
  XSync(display_, False);
  std::this_thread::sleep_for(kRemapHoldTime);  // let clients translate the release first
  std::vector<KeySym> row(static_cast<std::size_t>(per_code), NoSymbol);
  XChangeKeyboardMapping(display_, code, per_code, row.data(), 1);
  keymap_.reset();
}

Result<void> XTestSynthesizer::release_key(VirtualKey key) {
  auto display = connection();
  if (!display)
    return display.error();
  unsigned char code = 0;
  if (const auto pressed = pressed_codes_.find(key); pressed != pressed_codes_.end()) {
    code = pressed->second;
    pressed_codes_.erase(pressed);
  } else {
    const auto map = keymap();
    if (!map)
      return map.error();
    code = choose_key(key, **map).code;
  }
  if (code == 0)
    return make_error("the keyboard mapping has no key for this virtual key");
  auto released = send_key(code, false);
  return_lent_code(code);
  return released;
}

bool XTestSynthesizer::is_held(unsigned char code) const {
  return std::ranges::any_of(pressed_codes_,
                             [code](const auto& held) { return held.second == code; });
}

Result<void> XTestSynthesizer::type_text(std::string_view text) {
  const std::optional<std::u32string> chars = utf8_decode_strict(text);
  if (!chars)
    return make_error("text is not UTF-8");
  const auto map = keymap();
  if (!map)
    return map.error();

  // Keys of the current mapping only type the intended character in the first group and with
  // neither Shift nor Caps Lock in effect; otherwise every character goes through a spare code.
  XkbStateRec state{};
  const bool plain_state = XkbGetState(display_, XkbUseCoreKbd, &state) == Success &&
                           state.group == 0 && (state.mods & (ShiftMask | LockMask)) == 0;
  const unsigned char shift_code = (*map)->code_for(XK_Shift_L, std::nullopt);

  std::vector<Keystroke> strokes;
  strokes.reserve(chars->size());
  for (char32_t cp : *chars) {
    const KeySym keysym = keysym_for_char(cp);
    Keystroke stroke{0, false, keysym};
    if (plain_state) {
      // A key the remote side holds keeps being held: its character goes through a spare code.
      if (const unsigned char code = (*map)->code_for(keysym, 0); code && !is_held(code)) {
        stroke = Keystroke{code, false, NoSymbol};
      } else if (const unsigned char shifted = (*map)->code_for(keysym, 1);
                 !code && shifted && shift_code && !is_held(shifted)) {
        stroke = Keystroke{shifted, true, NoSymbol};
      }
    }
    strokes.push_back(stroke);
  }
  return type_keystrokes(strokes);
}

void XTestSynthesizer::count_event(int events) {
  unsynced_events_ += events;
  if (unsynced_events_ >= kEventsPerRoundTrip && !connection_lost_) {
    XSync(display_, False);
    unsynced_events_ = 0;
  }
}

void XTestSynthesizer::write_symbols(const std::map<unsigned char, KeySym>& symbols, int per_code) {
  // One request for each run of consecutive key codes: each request is one notice to every
  // client.
  std::vector<KeySym> rows;
  for (auto run = symbols.begin(); run != symbols.end();) {
    auto end = std::next(run);
    while (end != symbols.end() && end->first == std::prev(end)->first + 1)
      ++end;
    rows.clear();
    for (auto code = run; code != end; ++code)
      rows.insert(rows.end(), static_cast<std::size_t>(per_code), code->second);
    XChangeKeyboardMapping(display_, run->first, per_code, rows.data(),
                           static_cast<int>(std::distance(run, end)));
    run = end;
  }
}

void XTestSynthesizer::spend_code_changes(std::size_t count) {
  using Seconds = std::chrono::duration<double>;
  const auto now = std::chrono::steady_clock::now();
  if (change_budget_at_) {
    const double earned = Seconds(now - *change_budget_at_).count() * kCodeChangesPerSecond;
    change_budget_ = std::min(change_budget_ + earned, static_cast<double>(kCodeChangesAtOnce));
  }
  change_budget_at_ = now;
  const double missing = static_cast<double>(count) - change_budget_;
  if (missing > 0) {
    const auto wait = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        Seconds(missing / kCodeChangesPerSecond));
    std::this_thread::sleep_for(wait);
    change_budget_ += missing;
    change_budget_at_ = now + wait;
  }
  change_budget_ -= static_cast<double>(count);
}

void XTestSynthesizer::give_back_text_codes() {
  if (text_codes_.empty() || connection_lost_)
    return;
  std::map<unsigned char, KeySym> cleared;
  for (const auto& [code, lent] : text_codes_)
    cleared.emplace(code, NoSymbol);
  write_symbols(cleared, text_codes_per_code_);
  text_codes_.clear();
  keymap_.reset();
}

std::optional<std::chrono::milliseconds> XTestSynthesizer::tidy_up() {
  if (text_codes_.empty() || !display_ || connection_lost_) {
    text_codes_.clear();
    return std::nullopt;
  }
  const auto now = std::chrono::steady_clock::now();
  auto last_use = std::chrono::steady_clock::time_point::min();
  for (const auto& [code, lent] : text_codes_)
    last_use = std::max(last_use, lent.last_used);
  if (now - last_use < kTextCodesKeptFor) {
    return std::chrono::ceil<std::chrono::milliseconds>(last_use + kTextCodesKeptFor - now);
  }
  give_back_text_codes();
  XSync(display_, False);
  return std::nullopt;
}

Result<void> XTestSynthesizer::type_keystrokes(const std::vector<Keystroke>& strokes) {
  const Keymap& map = *keymap_;
  const unsigned char shift_code = map.code_for(XK_Shift_L, std::nullopt);
  const int per_code = map.per_code;
  // Codes lent to text earlier that the server no longer shows with their symbol (the local user
  // or another program changed the mapping since) are not ours any more.
  std::erase_if(text_codes_, [&](const auto& lent) {
    return lent.first < map.min_code || lent.first > map.max_code ||
           map.symbol(lent.first, 0) != lent.second.keysym;
  });
  text_codes_per_code_ = per_code;
  // Codes free to lend: without any symbol, and not lent to a held key.
  std::vector<unsigned char> free_codes;
  for (unsigned char spare : map.spare_codes) {
    if (!lent_codes_.contains(spare))
      free_codes.push_back(spare);
  }
  // A few free codes stay for keys the layout lacks, which the controller may press meanwhile.
  const std::size_t kept_for_keys = std::min<std::size_t>(4, free_codes.size() / 2);
  const std::size_t lendable = free_codes.size() - kept_for_keys + text_codes_.size();
  Result<void> outcome;
  bool mapping_changed = false;
  std::size_t begin = 0;
  while (begin < strokes.size() && !connection_lost_) {
    // One round: the characters up to the first one for which no code is left, each with a key
    // code; the missing symbols are given codes, by as few mapping changes as possible.
    std::map<unsigned char, KeySym> changes;
    std::vector<unsigned char> used;  // codes this round types with
    std::vector<unsigned char> codes;
    auto newest_evicted = std::chrono::steady_clock::time_point::min();
    std::size_t end = begin;
    for (; end < strokes.size(); ++end) {
      const Keystroke& stroke = strokes[end];
      if (changes.size() == kCodeChangesAtOnce)
        break;
      if (stroke.code != 0) {
        // The layout's key, or a code lent to this character earlier and found in the mapping.
        codes.push_back(stroke.code);
        if (text_codes_.contains(stroke.code))
          used.push_back(stroke.code);
        continue;
      }
      const auto carrying = std::ranges::find_if(
          text_codes_, [&](const auto& lent) { return lent.second.keysym == stroke.remap_symbol; });
      if (carrying != text_codes_.end()) {
        codes.push_back(carrying->first);
        used.push_back(carrying->first);
        continue;
      }
      if (lendable == 0) {
        codes.push_back(0);  // nothing to type it with
        outcome = make_error("no spare key code for a character");
        continue;
      }
      unsigned char code = 0;
      if (free_codes.size() > kept_for_keys) {
        // Highest first: the top of the range is where layouts leave long runs of unused codes.
        code = free_codes.front();
        free_codes.erase(free_codes.begin());
      } else {
        // The code of another character, used longest ago, not in this round and not held.
        auto oldest = text_codes_.end();
        for (auto lent = text_codes_.begin(); lent != text_codes_.end(); ++lent) {
          if (std::ranges::find(used, lent->first) == used.end() && !is_held(lent->first) &&
              (oldest == text_codes_.end() || lent->second.last_used < oldest->second.last_used)) {
            oldest = lent;
          }
        }
        if (oldest == text_codes_.end())
          break;  // every code is in this round: type what is ready, then the next round
        code = oldest->first;
        newest_evicted = std::max(newest_evicted, oldest->second.last_used);
      }
      text_codes_[code] = {stroke.remap_symbol, {}};
      changes[code] = stroke.remap_symbol;
      codes.push_back(code);
      used.push_back(code);
    }

    if (!changes.empty()) {
      // A code taken over from another character keeps that character until the clients have
      // read the keys typed with it.
      XSync(display_, False);
      unsynced_events_ = 0;
      const auto held_until = newest_evicted + kRemapHoldTime;
      if (held_until > std::chrono::steady_clock::now())
        std::this_thread::sleep_until(held_until);
      spend_code_changes(changes.size());
      write_symbols(changes, per_code);
      mapping_changed = true;
      XSync(display_, False);
      std::this_thread::sleep_for(kRemapSettleTime);
    }
    for (std::size_t i = begin; i < end; ++i) {
      const unsigned char code = codes[i - begin];
      if (code == 0)
        continue;
      if (strokes[i].shifted)
        (void)send_key(shift_code, true);
      (void)send_key(code, true);
      (void)send_key(code, false);
      if (strokes[i].shifted)
        (void)send_key(shift_code, false);
    }
    const auto now = std::chrono::steady_clock::now();
    for (unsigned char code : used)
      text_codes_[code].last_used = now;
    begin = end;
  }
  // A mapping read before codes were lent no longer tells which codes are free.
  if (mapping_changed)
    keymap_.reset();
  if (!connection_lost_) {
    XSync(display_, False);
    unsynced_events_ = 0;
  }
  if (connection_lost_)
    return make_error("the X connection was lost");
  return outcome;
}

Result<void> XTestSynthesizer::flush() {
  auto display = connection();
  if (!display)
    return display.error();
  XSync(*display, False);
  handle_pending_events(/*read_connection=*/false);
  // Key lookups re-read the mapping once per batch: a layout switch by the local user must not
  // leave remote keys on stale key codes.
  keymap_.reset();
  return connection_state();
}

}  // namespace tandemo_helper
