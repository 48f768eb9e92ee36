#include "backends/windows/hotkey_shortcuts.h"

#include <windows.h>

#include <map>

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
          const auto found = registered_.find(static_cast<int>(wparam));
          if (found != registered_.end())
            handler_(found->second, ShortcutState::kPressed);
          return 0;
        });
    if (!window.ok())
      return window.error();
    window_ = std::move(*window);
    return {};
  }

  ~HotkeyShortcuts() override {
    for (const auto& [id, shortcut] : registered_)
      UnregisterHotKey(window_->handle(), id);
  }

  Result<void> register_shortcut(const Shortcut& shortcut) override {
    if (shortcut.key < 'A' || shortcut.key > 'Z')
      return make_error("only letter keys can be global shortcuts");
    if (find(shortcut))
      return {};
    const int id = next_id_++;
    if (!RegisterHotKey(window_->handle(), id, hotkey_modifiers(shortcut.modifiers),
                        static_cast<UINT>(shortcut.key))) {
      const DWORD error = GetLastError();
      if (error == ERROR_HOTKEY_ALREADY_REGISTERED)
        return make_error("the shortcut is taken by another program: " + win32_error_text(error));
      return make_error("RegisterHotKey: " + win32_error_text(error));
    }
    registered_.emplace(id, shortcut);
    return {};
  }

  Result<void> unregister_shortcut(const Shortcut& shortcut) override {
    const auto id = find(shortcut);
    if (!id)
      return {};
    registered_.erase(*id);
    if (!UnregisterHotKey(window_->handle(), *id))
      return make_error("UnregisterHotKey: " + last_error_text());
    return {};
  }

 private:
  std::optional<int> find(const Shortcut& shortcut) const {
    for (const auto& [id, registered] : registered_) {
      if (registered == shortcut)
        return id;
    }
    return std::nullopt;
  }

  ShortcutHandler handler_;
  std::unique_ptr<MessageWindow> window_;
  std::map<int, Shortcut> registered_;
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
