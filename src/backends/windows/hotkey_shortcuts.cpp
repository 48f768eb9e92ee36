#include "backends/windows/hotkey_shortcuts.h"

#include <windows.h>

#include <map>
#include <vector>

#include "backends/windows/message_window.h"
#include "backends/windows/win32_error.h"

namespace tandemo_helper {
namespace {

UINT hotkey_modifiers(std::uint32_t modifiers) {
  UINT flags = MOD_NOREPEAT;  // one press is one event, however long the keys are held
  if (modifiers & kModifierControl)
    flags |= MOD_CONTROL;
  if (modifiers & kModifierAlt)
    flags |= MOD_ALT;
  if (modifiers & kModifierShift)
    flags |= MOD_SHIFT;
  if (modifiers & kModifierSuper)
    flags |= MOD_WIN;
  return flags;
}

class HotkeyShortcuts final : public GlobalShortcuts {
 public:
  explicit HotkeyShortcuts(ShortcutHandler handler) : handler_(std::move(handler)) {}

  Result<void> start() {
    auto window = MessageWindow::create(
        MessageWindow::Kind::kMessageOnly, L"",
        [this](UINT message, WPARAM wparam, LPARAM) -> std::optional<LRESULT> {
          if (message != WM_HOTKEY)
            return std::nullopt;
          int id = static_cast<int>(wparam);
          if (const auto variant = variants_.find(id); variant != variants_.end())
            id = variant->second;
          const auto found = registered_.find(id);
          if (found != registered_.end())
            handler_(found->second.shortcut, ShortcutState::kPressed);
          return 0;
        });
    if (!window.ok())
      return window.error();
    window_ = std::move(*window);
    return {};
  }

  ~HotkeyShortcuts() override {
    for (const auto& [id, registration] : registered_) {
      for (int each : registration.ids)
        UnregisterHotKey(window_->handle(), each);
    }
  }

  Result<void> register_shortcut(const Shortcut& shortcut) override {
    if (shortcut.key < 'A' || shortcut.key > 'Z')
      return make_error("only letter keys can be global shortcuts");
    if (find(shortcut))
      return {};
    // The system matches a hot key's modifiers exactly, so a Shift or Windows key held down (by
    // a remote user, say) would turn the shortcut off: it is also registered with every
    // combination of the modifiers it does not name, and each of those presses reports it.
    const int id = next_id_++;
    if (!RegisterHotKey(window_->handle(), id, hotkey_modifiers(shortcut.modifiers),
                        static_cast<UINT>(shortcut.key))) {
      const DWORD error = GetLastError();
      if (error == ERROR_HOTKEY_ALREADY_REGISTERED)
        return make_error("the shortcut is taken by another program: " + win32_error_text(error));
      return make_error("RegisterHotKey: " + win32_error_text(error));
    }
    registered_.emplace(id, Registration{shortcut, {id}});
    Registration& registration = registered_.at(id);
    const std::uint32_t others =
        (kModifierControl | kModifierAlt | kModifierShift | kModifierSuper) & ~shortcut.modifiers;
    for (std::uint32_t extra = others; extra != 0; extra = (extra - 1) & others) {
      const int variant = next_id_++;
      // A variant another program holds leaves that combination to it; the shortcut stands.
      if (RegisterHotKey(window_->handle(), variant, hotkey_modifiers(shortcut.modifiers | extra),
                         static_cast<UINT>(shortcut.key))) {
        registration.ids.push_back(variant);
        variants_.emplace(variant, id);
      }
    }
    return {};
  }

  bool can_register(const Shortcut& shortcut) override {
    if (find(shortcut))
      return true;
    if (shortcut.key < 'A' || shortcut.key > 'Z')
      return false;
    // The system tells whether a hot key is free only by taking it: taken on an id of its own
    // and given back at once.
    const int probe = next_id_++;
    if (!RegisterHotKey(window_->handle(), probe, hotkey_modifiers(shortcut.modifiers),
                        static_cast<UINT>(shortcut.key))) {
      return false;
    }
    UnregisterHotKey(window_->handle(), probe);
    return true;
  }

  Result<void> unregister_shortcut(const Shortcut& shortcut) override {
    const auto id = find(shortcut);
    if (!id)
      return {};
    const Registration registration = registered_.at(*id);
    registered_.erase(*id);
    bool ok = true;
    for (int each : registration.ids) {
      variants_.erase(each);
      ok = UnregisterHotKey(window_->handle(), each) && ok;
    }
    if (!ok)
      return make_error("UnregisterHotKey: " + last_error_text());
    return {};
  }

 private:
  // One shortcut's hot keys: its own and its variants with further modifiers.
  struct Registration {
    Shortcut shortcut;
    std::vector<int> ids;
  };

  std::optional<int> find(const Shortcut& shortcut) const {
    for (const auto& [id, registered] : registered_) {
      if (registered.shortcut == shortcut)
        return id;
    }
    return std::nullopt;
  }

  ShortcutHandler handler_;
  std::unique_ptr<MessageWindow> window_;
  std::map<int, Registration> registered_;  // by the id of the shortcut's own hot key
  std::map<int, int> variants_;             // a variant's id -> its shortcut's id
  int next_id_ = 1;
};

}  // namespace

Result<std::unique_ptr<GlobalShortcuts>> make_hotkey_shortcuts(ShortcutHandler handler) {
  auto shortcuts = std::make_unique<HotkeyShortcuts>(std::move(handler));
  if (auto started = shortcuts->start(); !started.ok())
    return started.error();
  return std::unique_ptr<GlobalShortcuts>(std::move(shortcuts));
}

}  // namespace tandemo_helper
