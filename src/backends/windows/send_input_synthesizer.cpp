#include "backends/windows/send_input_synthesizer.h"

#include <windows.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

#include "backends/windows/process_exit.h"
#include "backends/windows/wide_text.h"
#include "backends/windows/win32_error.h"

namespace tandemo_helper {
namespace {

// Keys whose scan codes lie in the extended block: without the flag, the system reads them as
// their numeric-keypad twins.
bool is_extended_key(VirtualKey key) {
  switch (key) {
    case VK_INSERT:
    case VK_DELETE:
    case VK_HOME:
    case VK_END:
    case VK_PRIOR:
    case VK_NEXT:
    case VK_LEFT:
    case VK_RIGHT:
    case VK_UP:
    case VK_DOWN:
    case VK_RCONTROL:
    case VK_RMENU:
    case VK_LWIN:
    case VK_RWIN:
    case VK_APPS:
    case VK_DIVIDE:
    case VK_NUMLOCK:
    case VK_SNAPSHOT:
      return true;
    default:
      return false;
  }
}

// Every event the program synthesises carries this mark, so that a hook or a test can tell remote
// input from the local user's.
constexpr ULONG_PTR kRemoteInputMark = 100;

Result<void> send(std::vector<INPUT>& inputs) {
  if (inputs.empty())
    return {};
  for (INPUT& input : inputs) {
    if (input.type == INPUT_MOUSE)
      input.mi.dwExtraInfo = kRemoteInputMark;
    else if (input.type == INPUT_KEYBOARD)
      input.ki.dwExtraInfo = kRemoteInputMark;
  }
  const UINT sent = SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
  if (sent != inputs.size())
    return make_error("SendInput: " + last_error_text());
  return {};
}

INPUT mouse_input(DWORD flags, LONG dx = 0, LONG dy = 0, DWORD data = 0) {
  INPUT input{};
  input.type = INPUT_MOUSE;
  input.mi.dx = dx;
  input.mi.dy = dy;
  input.mi.mouseData = data;
  input.mi.dwFlags = flags;
  return input;
}

DWORD button_flag(MouseButton button, bool down) {
  switch (button) {
    case MouseButton::kLeft:
      return down ? MOUSEEVENTF_LEFTDOWN : MOUSEEVENTF_LEFTUP;
    case MouseButton::kMiddle:
      return down ? MOUSEEVENTF_MIDDLEDOWN : MOUSEEVENTF_MIDDLEUP;
    case MouseButton::kRight:
      break;
  }
  return down ? MOUSEEVENTF_RIGHTDOWN : MOUSEEVENTF_RIGHTUP;
}

INPUT key_input(VirtualKey key, bool down) {
  INPUT input{};
  input.type = INPUT_KEYBOARD;
  input.ki.wVk = key;
  input.ki.wScan = static_cast<WORD>(MapVirtualKeyW(key, MAPVK_VK_TO_VSC));
  input.ki.dwFlags =
      (down ? 0 : KEYEVENTF_KEYUP) | (is_extended_key(key) ? KEYEVENTF_EXTENDEDKEY : 0);
  return input;
}

class SendInputSynthesizer final : public Synthesizer {
 public:
  // Whatever is still down when the synthesiser goes (its input thread ends), or when the
  // program ends its process on the way (an error, a browser-process exit), is released: a key
  // or button left pressed would stay pressed for the local user.
  SendInputSynthesizer() : held_(std::make_shared<Held>()) {
    add_exit_clean_up([weak = std::weak_ptr<Held>(held_)] {
      if (std::shared_ptr<Held> held = weak.lock())
        held->release_all();
    });
  }
  ~SendInputSynthesizer() override { held_->release_all(); }

  Result<DisplaySize> primary_display_size() override {
    const DisplaySize size{GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    if (size.width <= 0 || size.height <= 0)
      return make_error("the primary display has no size");
    return size;
  }

  Result<void> move_to_pixel(std::int32_t x, std::int32_t y) override {
    auto size = primary_display_size();
    if (!size.ok())
      return size.error();
    // Absolute coordinates run from 0 to 65535 over the virtual desktop; the primary display's
    // top-left pixel is (0, 0) of the desktop, so its pixel (x, y) sits at the desktop's pixel
    // offset by the virtual desktop's origin. The centre of each pixel avoids rounding down into
    // the one before it.
    const int left = GetSystemMetrics(SM_XVIRTUALSCREEN);
    const int top = GetSystemMetrics(SM_YVIRTUALSCREEN);
    const int width = GetSystemMetrics(SM_CXVIRTUALSCREEN);
    const int height = GetSystemMetrics(SM_CYVIRTUALSCREEN);
    if (width <= 0 || height <= 0)
      return make_error("the desktop has no size");
    const auto scale = [](std::int64_t pixel, std::int64_t extent) {
      return static_cast<LONG>(((pixel * 2 + 1) * 65536) / (extent * 2));
    };
    std::vector<INPUT> inputs{
        mouse_input(MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_VIRTUALDESK,
                    scale(std::int64_t{x} - left, width), scale(std::int64_t{y} - top, height))};
    return send(inputs);
  }

  Result<void> press_button(MouseButton button) override {
    std::vector<INPUT> inputs{mouse_input(button_flag(button, true))};
    Result<void> sent = send(inputs);
    if (sent)
      held_->remember(held_->buttons, button);
    return sent;
  }

  Result<void> release_button(MouseButton button) override {
    std::vector<INPUT> inputs{mouse_input(button_flag(button, false))};
    held_->forget(held_->buttons, button);
    return send(inputs);
  }

  Result<void> vertical_wheel(std::int32_t notches) override {
    // Windows counts a wheel turn away from the user (scrolling up) as positive.
    std::vector<INPUT> inputs{
        mouse_input(MOUSEEVENTF_WHEEL, 0, 0, static_cast<DWORD>(-notches * WHEEL_DELTA))};
    return send(inputs);
  }

  Result<void> horizontal_wheel(std::int32_t notches) override {
    std::vector<INPUT> inputs{
        mouse_input(MOUSEEVENTF_HWHEEL, 0, 0, static_cast<DWORD>(notches * WHEEL_DELTA))};
    return send(inputs);
  }

  Result<void> press_key(VirtualKey key) override {
    std::vector<INPUT> inputs{key_input(key, true)};
    Result<void> sent = send(inputs);
    if (sent)
      held_->remember(held_->keys, key);
    return sent;
  }

  Result<void> release_key(VirtualKey key) override {
    std::vector<INPUT> inputs{key_input(key, false)};
    held_->forget(held_->keys, key);
    return send(inputs);
  }

  Result<void> type_text(std::string_view text) override {
    // One press and release per UTF-16 unit: characters beyond the basic plane arrive as their
    // surrogate pair, which is how the system expects them.
    std::vector<INPUT> inputs;
    for (const wchar_t unit : to_wide(text)) {
      for (const DWORD up : {DWORD{0}, DWORD{KEYEVENTF_KEYUP}}) {
        INPUT input{};
        input.type = INPUT_KEYBOARD;
        input.ki.wScan = static_cast<WORD>(unit);
        input.ki.dwFlags = KEYEVENTF_UNICODE | up;
        inputs.push_back(input);
      }
    }
    return send(inputs);
  }

  Result<void> flush() override { return {}; }

 private:
  // What this synthesiser pressed and has not released, oldest first. The input thread changes
  // it; the thread that ends the process may release it.
  struct Held {
    std::mutex lock;
    std::vector<VirtualKey> keys;
    std::vector<MouseButton> buttons;

    template <typename T>
    void remember(std::vector<T>& list, T what) {
      std::lock_guard guard(lock);
      if (std::ranges::find(list, what) == list.end())
        list.push_back(what);
    }
    template <typename T>
    void forget(std::vector<T>& list, T what) {
      std::lock_guard guard(lock);
      std::erase(list, what);
    }
    void release_all() {
      std::vector<INPUT> releases;
      std::lock_guard guard(lock);
      for (auto held = keys.rbegin(); held != keys.rend(); ++held)
        releases.push_back(key_input(*held, false));
      for (auto held = buttons.rbegin(); held != buttons.rend(); ++held)
        releases.push_back(mouse_input(button_flag(*held, false)));
      keys.clear();
      buttons.clear();
      (void)send(releases);
    }
  };

  std::shared_ptr<Held> held_;
};

}  // namespace

std::unique_ptr<Synthesizer> make_send_input_synthesizer() {
  return std::make_unique<SendInputSynthesizer>();
}

}  // namespace tandemo_helper
