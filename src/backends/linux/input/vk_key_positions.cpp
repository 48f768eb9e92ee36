/*
 * Turns virtual-key codes into positions on a US PC keyboard and says by which means each should
 * be pressed. evdev_code() holds the table of Linux key codes, and x_keycode_of_virtual_key()
 * shifts its result into X's numbering. placement_of_virtual_key() sorts codes by range alone and
 * does not consult that table, so a code may have a placement but no key code. Mouse buttons are
 * mapped separately, and the functions keep no state.
 */
#include "backends/linux/input/vk_key_positions.h"

#include <linux/input-event-codes.h>

namespace tandemo_helper {
namespace {

// Ranges go through tables because Linux numbers keys largely by their place on the keyboard, not
// by what they type: KEY_1 is 2 but KEY_0 is 11, and KEY_A is 30 but KEY_B is 48. Each table has
// exactly as many entries as its range, so a range and its table must change together.
std::optional<int> evdev_code(VirtualKey key) {
  static constexpr int kDigits[] = {KEY_0, KEY_1, KEY_2, KEY_3, KEY_4,
                                    KEY_5, KEY_6, KEY_7, KEY_8, KEY_9};
  static constexpr int kLetters[] = {KEY_A, KEY_B, KEY_C, KEY_D, KEY_E, KEY_F, KEY_G, KEY_H, KEY_I,
                                     KEY_J, KEY_K, KEY_L, KEY_M, KEY_N, KEY_O, KEY_P, KEY_Q, KEY_R,
                                     KEY_S, KEY_T, KEY_U, KEY_V, KEY_W, KEY_X, KEY_Y, KEY_Z};
  static constexpr int kKeypad[] = {KEY_KP0, KEY_KP1, KEY_KP2, KEY_KP3, KEY_KP4,
                                    KEY_KP5, KEY_KP6, KEY_KP7, KEY_KP8, KEY_KP9};
  static constexpr int kFunction[] = {KEY_F1,  KEY_F2,  KEY_F3,  KEY_F4,  KEY_F5,  KEY_F6,  KEY_F7,
                                      KEY_F8,  KEY_F9,  KEY_F10, KEY_F11, KEY_F12, KEY_F13, KEY_F14,
                                      KEY_F15, KEY_F16, KEY_F17, KEY_F18, KEY_F19, KEY_F20};
  if (key >= 0x30 && key <= 0x39)
    return kDigits[key - 0x30];
  if (key >= 0x41 && key <= 0x5A)
    return kLetters[key - 0x41];
  if (key >= 0x60 && key <= 0x69)
    return kKeypad[key - 0x60];
  if (key >= 0x70 && key <= 0x83)
    return kFunction[key - 0x70];
  switch (key) {
    case 0x08:
      return KEY_BACKSPACE;
    case 0x09:
      return KEY_TAB;
    case 0x0D:
      return KEY_ENTER;
    case 0x10:  // the generic Shift, Control and Alt codes stand for the left keys
    case 0xA0:
      return KEY_LEFTSHIFT;
    case 0x11:
    case 0xA2:
      return KEY_LEFTCTRL;
    case 0x12:
      return KEY_LEFTALT;
    case 0x14:
      return KEY_CAPSLOCK;
    case 0x1B:
      return KEY_ESC;
    case 0x20:
      return KEY_SPACE;
    case 0x21:
      return KEY_PAGEUP;
    case 0x22:
      return KEY_PAGEDOWN;
    case 0x23:
      return KEY_END;
    case 0x24:
      return KEY_HOME;
    case 0x25:
      return KEY_LEFT;
    case 0x26:
      return KEY_UP;
    case 0x27:
      return KEY_RIGHT;
    case 0x28:
      return KEY_DOWN;
    case 0x2C:
      return KEY_SYSRQ;  // Print Screen
    case 0x2D:
      return KEY_INSERT;
    case 0x2E:
      return KEY_DELETE;
    case 0x5B:
      return KEY_LEFTMETA;
    case 0x5D:
      return KEY_COMPOSE;  // the context-menu key
    case 0x6A:
      return KEY_KPASTERISK;
    case 0x6B:
      return KEY_KPPLUS;
    case 0x6D:
      return KEY_KPMINUS;
    case 0x6E:
      return KEY_KPDOT;
    case 0x6F:
      return KEY_KPSLASH;
    case 0xA1:
      return KEY_RIGHTSHIFT;
    case 0xA3:
      return KEY_RIGHTCTRL;
    case 0xBA:
      return KEY_SEMICOLON;
    case 0xBB:
      return KEY_EQUAL;
    case 0xBC:
      return KEY_COMMA;
    case 0xBD:
      return KEY_MINUS;
    case 0xBE:
      return KEY_DOT;
    case 0xBF:
      return KEY_SLASH;
    case 0xC0:
      return KEY_GRAVE;
    case 0xDB:
      return KEY_LEFTBRACE;
    case 0xDC:
      return KEY_BACKSLASH;
    case 0xDD:
      return KEY_RIGHTBRACE;
    case 0xDE:
      return KEY_APOSTROPHE;
    case 0xE2:
      return KEY_102ND;  // the extra key beside left Shift on 102-key keyboards
    default:
      return std::nullopt;
  }
}

}  // namespace

KeyPlacement placement_of_virtual_key(VirtualKey key) {
  if (key >= 0x41 && key <= 0x5A)
    return KeyPlacement::kLetter;
  // Keypad operators such as 0x6A and 0x6B stay physical, since NumLock does not alter what they
  // give.
  if ((key >= 0x60 && key <= 0x69) || key == 0x6E)
    return KeyPlacement::kKeypadSymbol;
  // F13 to F20; F1 to F12 (0x70 to 0x7B) fall through to their physical keys.
  if (key >= 0x7C && key <= 0x83)
    return KeyPlacement::kSymbol;
  return KeyPlacement::kPhysical;
}

std::optional<int> x_keycode_of_virtual_key(VirtualKey key) {
  const auto code = evdev_code(key);
  if (!code)
    return std::nullopt;
  // 0x41 gives KEY_A, which is 30, and so X key code 38.
  return *code + kEvdevOffset;
}

std::uint32_t evdev_button(MouseButton button) {
  switch (button) {
    case MouseButton::kMiddle:
      return BTN_MIDDLE;
    case MouseButton::kRight:
      return BTN_RIGHT;
    // Left shares the final return, so a value outside the enumeration also comes out as the left
    // button.
    case MouseButton::kLeft:
      break;
  }
  return BTN_LEFT;
}

}  // namespace tandemo_helper
