/*
 * Maps a virtual-key code to one X key symbol: runs of digits, letters, keypad digits and function
 * keys by offset, the rest through a switch. The lookup keeps no state, and its symbols are those
 * the keys give without Shift, on the keypad those with NumLock on.
 */
#include "backends/linux/input/vk_keysyms.h"

#include <X11/keysym.h>

namespace tandemo_helper {

KeySym keysym_for_virtual_key(VirtualKey key) {
  // X numbers the symbols of each of these runs consecutively, so an offset suffices where evdev
  // codes need tables: 0x39 gives XK_0 + 9, which is XK_9.
  if (key >= 0x30 && key <= 0x39)
    return XK_0 + (key - 0x30);
  // Lower-case symbols: they sit on the unshifted level, so the key itself is found.
  if (key >= 0x41 && key <= 0x5A)
    return XK_a + (key - 0x41);
  // Keypad digits have symbols of their own, distinct from XK_0 to XK_9.
  if (key >= 0x60 && key <= 0x69)
    return XK_KP_0 + (key - 0x60);
  if (key >= 0x70 && key <= 0x83)
    return XK_F1 + (key - 0x70);
  switch (key) {
    case 0x08:
      return XK_BackSpace;
    case 0x09:
      return XK_Tab;
    case 0x0D:
      return XK_Return;
    // The generic code and 0xA0 both give the left Shift; Control does the same with 0x11 and
    // 0xA2.
    case 0x10:
      return XK_Shift_L;
    case 0x11:
      return XK_Control_L;
    case 0x12:
      return XK_Alt_L;
    case 0x14:
      return XK_Caps_Lock;
    case 0x1B:
      return XK_Escape;
    case 0x20:
      return XK_space;
    case 0x21:
      // X's names for Page Up and, below, Page Down.
      return XK_Prior;
    case 0x22:
      return XK_Next;
    case 0x23:
      return XK_End;
    case 0x24:
      return XK_Home;
    case 0x25:
      return XK_Left;
    case 0x26:
      return XK_Up;
    case 0x27:
      return XK_Right;
    case 0x28:
      return XK_Down;
    case 0x2C:
      return XK_Print;
    case 0x2D:
      return XK_Insert;
    case 0x2E:
      return XK_Delete;
    case 0x5B:
      return XK_Super_L;
    case 0x5D:
      return XK_Menu;
    case 0x6A:
      return XK_KP_Multiply;
    case 0x6B:
      return XK_KP_Add;
    case 0x6D:
      return XK_KP_Subtract;
    case 0x6E:
      return XK_KP_Decimal;
    case 0x6F:
      return XK_KP_Divide;
    case 0xA0:
      return XK_Shift_L;
    case 0xA1:
      return XK_Shift_R;
    case 0xA2:
      return XK_Control_L;
    case 0xA3:
      return XK_Control_R;
    case 0xBA:
      return XK_semicolon;
    case 0xBB:
      return XK_equal;
    case 0xBC:
      return XK_comma;
    case 0xBD:
      return XK_minus;
    case 0xBE:
      return XK_period;
    case 0xBF:
      return XK_slash;
    case 0xC0:
      return XK_grave;
    case 0xDB:
      return XK_bracketleft;
    case 0xDC:
      return XK_backslash;
    case 0xDD:
      return XK_bracketright;
    case 0xDE:
      return XK_apostrophe;
    case 0xE2:
      return XK_less;  // the extra key beside left Shift on 102-key keyboards
    default:
      return NoSymbol;
  }
}

}  // namespace tandemo_helper
