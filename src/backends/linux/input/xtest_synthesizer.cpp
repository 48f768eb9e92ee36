#include "backends/linux/input/xtest_synthesizer.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <thread>
#include <utility>

#include "base/utf8.h"

namespace tandemo_helper {
namespace {

using namespace std::chrono_literals;

// Clients read a changed keyboard mapping asynchronously, often only when they translate the next
// key event. Typing on a freshly remapped key code needs a short pause first, and the mapping
// must stay until the clients have translated the keys; restoring it too early turns the typed
// characters into nothing on a busy machine.
constexpr auto kRemapSettleTime = 15ms;
constexpr auto kRemapHoldTime = 100ms;
// The key codes lent to a text's characters (text_code_rounds.h) are given back only once no text
// has used them for a while.
constexpr auto kTextCodesKeptFor = 500ms;
// The X server is made to catch up (a round trip) after this many events: what has been sent but
// not yet performed stays small, so that input stops soon after the input thread stops sending.
constexpr int kEventsPerRoundTrip = 16;

std::int32_t clamp_coordinate(std::int64_t value) {
  // Pointer coordinates travel as 16-bit values in the X protocol.
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, -32768, 32767));
}

}  // namespace

XTestSynthesizer::XTestSynthesizer(std::string display_name) : x_(std::move(display_name)) {}

XTestSynthesizer::~XTestSynthesizer() {
  Display* display = x_.display();
  if (!display || x_.lost())
    return;
  for (const auto& [key, code] : pressed_codes_)
    XTestFakeKeyEvent(display, code, False, 0);
  XSync(display, False);
  while (!lent_codes_.empty())
    return_lent_code(lent_codes_.begin()->first);
  give_back_text_codes();
  XSync(display, False);
}

Result<_XDisplay*> XTestSynthesizer::connection() {
  if (x_.display() && x_.lost())
    drop_connection();
  if (x_.display())
    return x_.display();
  Result<_XDisplay*> opened = x_.open();
  if (!opened)
    return opened.error();
  geometry_.reset();
  keymap_.reset();
  pressed_codes_.clear();
  return *opened;
}

void XTestSynthesizer::drop_connection() {
  x_.drop();
  geometry_.reset();
  keymap_.reset();
  pressed_codes_.clear();  // a new connection may well be a new server with nothing pressed
  lent_codes_.clear();
  text_codes_.clear();
  unsynced_events_ = 0;
}

Result<void> XTestSynthesizer::connection_state() const {
  if (x_.lost())
    return make_error("the X connection was lost");
  return {};
}

void XTestSynthesizer::handle_pending_events(bool read_connection) {
  const XTestConnection::ServerChanges changes = x_.read_changes(read_connection);
  if (changes.keyboard)
    keymap_.reset();
  if (changes.screens)
    geometry_.reset();
}

Result<ScreenArea> XTestSynthesizer::primary_geometry() {
  auto display = connection();
  if (!display)
    return display.error();
  // The geometry is kept only until the server reports any screen, output or CRTC change, so it
  // always answers for the current layout without a round trip per move.
  handle_pending_events(/*read_connection=*/true);
  if (x_.lost())
    return make_error("the X connection was lost");
  if (geometry_)
    return *geometry_;
  const ScreenArea found = x_.read_primary_area();
  if (x_.lost())
    return make_error("the X connection was lost");
  if (found.width <= 0 || found.height <= 0)
    return make_error("the display has no size");
  geometry_ = found;
  return found;
}

Result<const XKeymap*> XTestSynthesizer::keymap() {
  auto display = connection();
  if (!display)
    return display.error();
  handle_pending_events(/*read_connection=*/true);
  if (keymap_)
    return &*keymap_;
  Result<XKeymap> map = x_.read_keymap();
  if (!map)
    return map.error();
  keymap_ = std::move(*map);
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
  std::optional<ScreenArea> geometry = x_.display() && !x_.lost() ? geometry_ : std::nullopt;
  if (!geometry) {
    const auto fresh = primary_geometry();
    if (!fresh)
      return fresh.error();
    geometry = *fresh;
  }
  XTestFakeMotionEvent(x_.display(), DefaultScreen(x_.display()),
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
  for (std::int64_t i = 0; i < times && !x_.lost(); ++i) {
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
  XTestFakeKeyEvent(x_.display(), code, down ? True : False, 0);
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
  XChangeKeyboardMapping(x_.display(), code, (*map)->per_code, row.data(), 1);
  XSync(x_.display(), False);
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
  if (x_.lost())
    return;
  XSync(x_.display(), False);
  std::this_thread::sleep_for(kRemapHoldTime);  // let clients translate the release first
  std::vector<KeySym> row(static_cast<std::size_t>(per_code), NoSymbol);
  XChangeKeyboardMapping(x_.display(), code, per_code, row.data(), 1);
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
  const bool plain_state = XkbGetState(x_.display(), XkbUseCoreKbd, &state) == Success &&
                           state.group == 0 && (state.mods & (ShiftMask | LockMask)) == 0;
  return type_keystrokes(plan_keystrokes(*chars, **map, plain_state,
                                         [this](unsigned char code) { return is_held(code); }));
}

void XTestSynthesizer::count_event(int events) {
  unsynced_events_ += events;
  if (unsynced_events_ >= kEventsPerRoundTrip && !x_.lost()) {
    XSync(x_.display(), False);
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
    XChangeKeyboardMapping(x_.display(), run->first, per_code, rows.data(),
                           static_cast<int>(std::distance(run, end)));
    run = end;
  }
}

void XTestSynthesizer::give_back_text_codes() {
  if (text_codes_.empty() || x_.lost())
    return;
  std::map<unsigned char, KeySym> cleared;
  for (const auto& [code, lent] : text_codes_)
    cleared.emplace(code, NoSymbol);
  write_symbols(cleared, text_codes_per_code_);
  text_codes_.clear();
  keymap_.reset();
}

std::optional<std::chrono::milliseconds> XTestSynthesizer::tidy_up() {
  if (text_codes_.empty() || !x_.display() || x_.lost()) {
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
  XSync(x_.display(), False);
  return std::nullopt;
}

Result<void> XTestSynthesizer::type_keystrokes(const std::vector<Keystroke>& strokes) {
  const XKeymap& map = *keymap_;
  const unsigned char shift_code = map.code_for(XK_Shift_L, std::nullopt);
  const int per_code = map.per_code;
  TextCodeRounds rounds(
      map, text_codes_, [this](unsigned char code) { return lent_codes_.contains(code); },
      [this](unsigned char code) { return is_held(code); });
  text_codes_per_code_ = per_code;
  Result<void> outcome;
  bool mapping_changed = false;
  std::size_t begin = 0;
  while (begin < strokes.size() && !x_.lost()) {
    const TextRound round = rounds.next(strokes, begin);
    if (round.short_of_codes)
      outcome = make_error("no spare key code for a character");
    if (!round.changes.empty()) {
      // A code taken over from another character keeps that character until the clients have
      // read the keys typed with it.
      XSync(x_.display(), False);
      unsynced_events_ = 0;
      const auto held_until = round.newest_evicted + kRemapHoldTime;
      if (held_until > std::chrono::steady_clock::now())
        std::this_thread::sleep_until(held_until);
      std::this_thread::sleep_for(
          change_budget_.spend(round.changes.size(), std::chrono::steady_clock::now()));
      write_symbols(round.changes, per_code);
      mapping_changed = true;
      XSync(x_.display(), False);
      std::this_thread::sleep_for(kRemapSettleTime);
    }
    for (std::size_t i = begin; i < round.end; ++i) {
      const unsigned char code = round.codes[i - begin];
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
    for (unsigned char code : round.used)
      text_codes_[code].last_used = now;
    begin = round.end;
  }
  // A mapping read before codes were lent no longer tells which codes are free.
  if (mapping_changed)
    keymap_.reset();
  if (!x_.lost()) {
    XSync(x_.display(), False);
    unsynced_events_ = 0;
  }
  if (x_.lost())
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
