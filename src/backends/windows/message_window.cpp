#include "backends/windows/message_window.h"

#include <memory>

#include "backends/windows/win32_error.h"

namespace tandemo_helper {
namespace {

constexpr wchar_t kClassName[] = L"TandemoMessageWindow";
constexpr UINT kRunTask = WM_APP + 0x100;

ATOM register_class() {
  static const ATOM atom = [] {
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = DefWindowProcW;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.lpszClassName = kClassName;
    return RegisterClassExW(&window_class);
  }();
  return atom;
}

}  // namespace

Result<std::unique_ptr<MessageWindow>> MessageWindow::create(Kind kind, const std::wstring& title,
                                                             Handler handler) {
  if (!register_class())
    return make_error("cannot register the message window class: " + last_error_text());
  std::unique_ptr<MessageWindow> window(new MessageWindow(std::move(handler)));
  const HWND parent = kind == Kind::kMessageOnly ? HWND_MESSAGE : nullptr;
  window->window_ = CreateWindowExW(0, kClassName, title.c_str(), WS_POPUP, 0, 0, 0, 0, parent,
                                    nullptr, GetModuleHandleW(nullptr), nullptr);
  if (!window->window_)
    return make_error("cannot create a message window: " + last_error_text());
  // The procedure is switched in only now, so it never sees a window without its object.
  SetWindowLongPtrW(window->window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(window.get()));
  SetWindowLongPtrW(window->window_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&procedure));
  return window;
}

MessageWindow::~MessageWindow() {
  if (window_) {
    SetWindowLongPtrW(window_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&DefWindowProcW));
    DestroyWindow(window_);
  }
}

bool MessageWindow::post(std::function<void()> task) {
  auto owned = std::make_unique<std::function<void()>>(std::move(task));
  if (!PostMessageW(window_, kRunTask, 0, reinterpret_cast<LPARAM>(owned.get())))
    return false;
  owned.release();  // the window's procedure takes it back
  return true;
}

LRESULT CALLBACK MessageWindow::procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* self = reinterpret_cast<MessageWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (message == kRunTask) {
    std::unique_ptr<std::function<void()>> task(reinterpret_cast<std::function<void()>*>(lparam));
    (*task)();
    return 0;
  }
  if (self && self->handler_) {
    if (auto handled = self->handler_(message, wparam, lparam))
      return *handled;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

int run_message_loop() {
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return static_cast<int>(message.wParam);
}

}  // namespace tandemo_helper
