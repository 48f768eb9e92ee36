#pragma once

// System-wide keyboard shortcuts: a key combination that reaches the program whichever window
// has the keyboard focus. The facility is created with one handler for every registered
// shortcut; registering starts delivery, unregistering ends it. UI thread only; the handler is
// called on the UI thread.

#include <cstdint>
#include <functional>

#include "base/result.h"

namespace tandemo_helper {

enum ShortcutModifier : std::uint32_t {
  kModifierControl = 1u << 0,
  kModifierAlt = 1u << 1,
  kModifierShift = 1u << 2,
  kModifierSuper = 1u << 3,
};

struct Shortcut {
  // ShortcutModifier bits that must be down; others held as well do not stop the shortcut.
  std::uint32_t modifiers = 0;
  char key = 0;  // an upper-case letter, 'A' to 'Z'
  bool operator==(const Shortcut&) const = default;
};

// kPressed and kReleased: the key. kBound and kLost: where the desktop answers a registration
// only later (`answered_later`), it now delivers the key, or it refused it or stopped delivering
// it (once registered, a shortcut may also be lost later, as when the desktop's shortcut service
// goes away). A shortcut the program unregisters is never reported lost.
enum class ShortcutState { kPressed, kReleased, kBound, kLost };

using ShortcutHandler = std::function<void(const Shortcut& shortcut, ShortcutState state)>;

class GlobalShortcuts {
 public:
  virtual ~GlobalShortcuts() = default;
  // Registering a shortcut that is registered already changes nothing and succeeds.
  virtual Result<void> register_shortcut(const Shortcut& shortcut) = 0;
  // Unregistering one that is not registered changes nothing and succeeds.
  virtual Result<void> unregister_shortcut(const Shortcut& shortcut) = 0;
  // Whether the desktop has yet to answer the registration of `shortcut` that succeeded: it may
  // ask the user first, and the key reaches the program only after kBound. False where
  // registering is answered at once.
  virtual bool answered_later(const Shortcut& shortcut) const {
    (void)shortcut;
    return false;
  }
  // Whether registering the shortcut would succeed now (true when it is registered already),
  // without registering it: another program may hold the key. Where the facility cannot tell
  // without taking the key, it answers true.
  virtual bool can_register(const Shortcut& shortcut) {
    (void)shortcut;
    return true;
  }
};

}  // namespace tandemo_helper
