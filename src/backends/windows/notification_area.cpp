#include "backends/windows/notification_area.h"

// shellapi.h builds on the types of windows.h, so the order matters.
#include <windows.h>

#include <shellapi.h>

#include <cwchar>
#include <string>
#include <vector>

#include "backends/windows/message_window.h"
#include "backends/windows/process_exit.h"
#include "backends/windows/program_icon.h"
#include "backends/windows/wide_text.h"
#include "backends/windows/win32_error.h"

namespace tandemo_helper {

namespace {

constexpr UINT kIconMessage = WM_APP + 1;
constexpr UINT kIconId = 1;

// The text as the field can hold it: whole characters only, never half of a surrogate pair.
template <std::size_t N>
void copy_text(wchar_t (&field)[N], const std::string& text) {
  const std::wstring fitted = wide_prefix(to_wide(text), N - 1);
  std::wmemcpy(field, fitted.c_str(), fitted.size());
  field[fitted.size()] = L'\0';
}

// Explorer broadcasts this to every top-level window when it starts (again): the icons it showed
// are gone and each program adds its own once more.
UINT taskbar_created_message() {
  static const UINT message = RegisterWindowMessageW(L"TaskbarCreated");
  return message;
}

TrayIconEvent click(TrayButton button, TrayButtonState state) {
  TrayIconEvent event;
  event.kind = TrayIconEvent::Kind::kClick;
  event.button = button;
  event.state = state;
  return event;
}

}  // namespace

class NotifyIcon final : public TrayIcon {
 public:
  NotifyIcon(NotificationAreaTray& tray, const TrayIconOptions& options, TrayEvents& events)
      : tray_(tray), options_(options), events_(events) {}

  ~NotifyIcon() override {
    if (added_) {
      NOTIFYICONDATAW data = base_data();
      Shell_NotifyIconW(NIM_DELETE, &data);
    }
    if (menu_)
      DestroyMenu(menu_);
    if (tray_.current_ == this)
      tray_.current_ = nullptr;
  }

  Result<void> create() {
    auto window = MessageWindow::create(
        MessageWindow::Kind::kHidden, to_wide(tray_.product_name_),
        [this](UINT message, WPARAM wparam, LPARAM lparam) -> std::optional<LRESULT> {
          if (message == taskbar_created_message() && message != 0) {
            (void)add_to_shell();
            return 0;
          }
          if (message != kIconMessage)
            return std::nullopt;
          on_icon_message(LOWORD(lparam), wparam);
          return 0;
        });
    if (!window.ok())
      return window.error();
    window_ = std::move(*window);

    menu_ = CreatePopupMenu();
    if (!menu_)
      return make_error("cannot create the tray menu: " + last_error_text());
    UINT command = 1;
    for (const TrayMenuEntry& entry : options_.menu) {
      const bool added =
          entry.kind == TrayMenuEntry::Kind::kSeparator
              ? AppendMenuW(menu_, MF_SEPARATOR, 0, nullptr)
              : AppendMenuW(menu_, MF_STRING | (entry.enabled ? MF_ENABLED : MF_GRAYED), command,
                            to_wide(entry.text).c_str());
      if (!added)
        return make_error("cannot build the tray menu: " + last_error_text());
      commands_.push_back(entry.kind == TrayMenuEntry::Kind::kSeparator ? "" : entry.id);
      ++command;
    }

    // Explorer (running elevated) lets the message through to a program that is not.
    ChangeWindowMessageFilterEx(window_->handle(), taskbar_created_message(), MSGFLT_ALLOW,
                                nullptr);
    if (Result<void> added = add_to_shell(); !added)
      return added;
    // However the process ends, the icon goes with it.
    add_exit_clean_up([window = window_->handle()] {
      NOTIFYICONDATAW data{};
      data.cbSize = sizeof data;
      data.hWnd = window;
      data.uID = kIconId;
      Shell_NotifyIconW(NIM_DELETE, &data);
    });
    tray_.current_ = this;
    return {};
  }

  Result<void> set_item_enabled(std::string_view id, bool enabled) override {
    for (std::size_t i = 0; i < commands_.size(); ++i) {
      if (!commands_[i].empty() && commands_[i] == id) {
        EnableMenuItem(menu_, static_cast<UINT>(i + 1),
                       MF_BYCOMMAND | (enabled ? MF_ENABLED : MF_GRAYED));
        return {};
      }
    }
    return make_error("no menu item " + std::string(id));
  }

  Result<void> show_balloon(const std::string& title, const std::string& body) {
    NOTIFYICONDATAW data = base_data();
    data.uFlags = NIF_INFO;
    copy_text(data.szInfoTitle, title);
    copy_text(data.szInfo, body);
    // The program's own icon beside the text: the notification is attributed to the program.
    data.hBalloonIcon = program_icon();
    data.dwInfoFlags = data.hBalloonIcon ? NIIF_USER | NIIF_LARGE_ICON : NIIF_NONE;
    if (!Shell_NotifyIconW(NIM_MODIFY, &data))
      return make_error("the notification area refused the notification");
    return {};
  }

 private:
  NOTIFYICONDATAW base_data() const {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = window_ ? window_->handle() : nullptr;
    data.uID = kIconId;
    return data;
  }

  // The icon, its tooltip and its menu's messages, in the notification area.
  Result<void> add_to_shell() {
    NOTIFYICONDATAW data = base_data();
    data.uFlags = NIF_MESSAGE | NIF_TIP | NIF_SHOWTIP;
    data.uCallbackMessage = kIconMessage;
    if (HICON icon = program_icon()) {
      data.uFlags |= NIF_ICON;
      data.hIcon = icon;
    }
    copy_text(data.szTip, options_.tooltip);
    if (!Shell_NotifyIconW(NIM_ADD, &data))
      return make_error("the notification area refused the icon");
    added_ = true;
    data.uVersion = NOTIFYICON_VERSION_4;
    if (!Shell_NotifyIconW(NIM_SETVERSION, &data))
      return make_error("the notification area does not speak version 4");
    return {};
  }

  void on_icon_message(UINT event, WPARAM anchor) {
    switch (event) {
      case WM_LBUTTONDOWN:
        return events_.on_icon_event(click(TrayButton::kLeft, TrayButtonState::kDown));
      case WM_LBUTTONUP:
        return events_.on_icon_event(click(TrayButton::kLeft, TrayButtonState::kUp));
      case WM_RBUTTONDOWN:
        return events_.on_icon_event(click(TrayButton::kRight, TrayButtonState::kDown));
      case WM_RBUTTONUP:
        return events_.on_icon_event(click(TrayButton::kRight, TrayButtonState::kUp));
      case WM_MBUTTONDOWN:
        return events_.on_icon_event(click(TrayButton::kMiddle, TrayButtonState::kDown));
      case WM_MBUTTONUP:
        return events_.on_icon_event(click(TrayButton::kMiddle, TrayButtonState::kUp));
      case WM_LBUTTONDBLCLK: {
        TrayIconEvent event_double = click(TrayButton::kLeft, TrayButtonState::kUp);
        event_double.kind = TrayIconEvent::Kind::kDoubleClick;
        return events_.on_icon_event(event_double);
      }
      case WM_MOUSEMOVE: {
        TrayIconEvent moved;
        moved.kind = TrayIconEvent::Kind::kMove;
        return events_.on_icon_event(moved);
      }
      case WM_CONTEXTMENU:
        if (!options_.menu_on_left_click)
          show_menu(anchor);
        return;
      case NIN_SELECT:
      case NIN_KEYSELECT:
        if (options_.menu_on_left_click)
          show_menu(anchor);
        return;
      default:
        return;
    }
  }

  // With version 4 the icon's anchor point comes with the message, in screen coordinates.
  void show_menu(WPARAM anchor) {
    const int x = static_cast<short>(LOWORD(anchor));
    const int y = static_cast<short>(HIWORD(anchor));
    // The menu closes when the user clicks elsewhere only if its window is in the foreground.
    SetForegroundWindow(window_->handle());
    const UINT chosen =
        static_cast<UINT>(TrackPopupMenu(menu_, TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_NONOTIFY, x,
                                         y, 0, window_->handle(), nullptr));
    PostMessageW(window_->handle(), WM_NULL, 0, 0);
    // A disabled item cannot be chosen: the menu returns 0 for it.
    if (chosen >= 1 && chosen <= commands_.size() && !commands_[chosen - 1].empty())
      events_.on_menu_event(commands_[chosen - 1], Activation{});
  }

  NotificationAreaTray& tray_;
  TrayIconOptions options_;
  TrayEvents& events_;
  std::unique_ptr<MessageWindow> window_;
  HMENU menu_ = nullptr;
  std::vector<std::string> commands_;  // by command number - 1; empty for separators
  bool added_ = false;
};

Result<std::unique_ptr<TrayIcon>> NotificationAreaTray::create_tray(const TrayIconOptions& options,
                                                                    TrayEvents& events) {
  auto icon = std::make_unique<NotifyIcon>(*this, options, events);
  if (auto created = icon->create(); !created.ok())
    return created.error();
  return std::unique_ptr<TrayIcon>(std::move(icon));
}

Result<void> BalloonNotifier::show(const std::string& title, const std::string& body) {
  NotifyIcon* icon = tray_.current_icon();
  if (!icon)
    return make_error("the notification area has no icon of the program to show it from");
  return icon->show_balloon(title, body);
}

}  // namespace tandemo_helper
