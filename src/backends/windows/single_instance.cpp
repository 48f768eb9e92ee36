#include "backends/windows/single_instance.h"

#include <chrono>
#include <thread>

#include "backends/windows/wide_text.h"
#include "backends/windows/win32_error.h"
#include "base/json_text.h"

namespace tandemo_helper {
namespace {

// Marks the WM_COPYDATA payloads of this facility among any others a window may receive.
constexpr ULONG_PTR kLaunchMessage = 0x544E444C;  // "TNDL"

std::wstring window_title(const std::string& name) {
  return to_wide(name + " single instance");
}

std::string encode_launch(const std::vector<std::string>& command_line, const std::string& cwd) {
  nlohmann::json payload{{"args", command_line}, {"cwd", cwd}};
  return payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Sends the launch to the running instance's window; false when none answers.
bool hand_over(const std::string& name, const std::string& payload) {
  const HWND target = FindWindowExW(HWND_MESSAGE, nullptr, nullptr, window_title(name).c_str());
  if (!target)
    return false;
  // This launch holds the user's foreground right (it was just started by them); passing it on
  // lets the running instance bring its window to the front instead of only flashing it.
  DWORD owner = 0;
  GetWindowThreadProcessId(target, &owner);
  AllowSetForegroundWindow(owner);
  COPYDATASTRUCT data{};
  data.dwData = kLaunchMessage;
  data.cbData = static_cast<DWORD>(payload.size());
  data.lpData = const_cast<char*>(payload.data());
  DWORD_PTR answer = 0;
  return SendMessageTimeoutW(target, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data),
                             SMTO_ABORTIFHUNG, 10000, &answer) != 0 &&
         answer == 1;
}

}  // namespace

Result<SingleInstance::Claim> SingleInstance::claim(const std::string& name,
                                                    const std::vector<std::string>& command_line,
                                                    const std::string& cwd,
                                                    SecondLaunch on_second_launch) {
  const std::string payload = encode_launch(command_line, cwd);
  std::unique_ptr<SingleInstance> instance(new SingleInstance());
  // The per-session namespace: one instance per signed-in user.
  const std::wstring mutex_name = L"Local\\" + to_wide(name) + L".single-instance";
  // The first instance may still be making its window; it is given a few seconds to.
  for (int attempt = 0; attempt < 50; ++attempt) {
    instance->mutex_ = CreateMutexW(nullptr, TRUE, mutex_name.c_str());
    if (!instance->mutex_)
      return make_error("cannot create the instance mutex: " + last_error_text());
    if (GetLastError() != ERROR_ALREADY_EXISTS)
      break;
    CloseHandle(instance->mutex_);
    instance->mutex_ = nullptr;
    if (hand_over(name, payload))
      return Claim{};
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  if (!instance->mutex_)
    return make_error("another instance runs but does not answer");

  auto window = MessageWindow::create(
      MessageWindow::Kind::kMessageOnly, window_title(name),
      [handler = std::move(on_second_launch)](UINT message, WPARAM,
                                              LPARAM lparam) -> std::optional<LRESULT> {
        if (message != WM_COPYDATA)
          return std::nullopt;
        const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
        if (data->dwData != kLaunchMessage)
          return 0;
        const auto launch = nlohmann::json::parse(
            static_cast<const char*>(data->lpData),
            static_cast<const char*>(data->lpData) + data->cbData, nullptr, false);
        if (!launch.is_object() || !launch.contains("args") || !launch.at("args").is_array() ||
            !launch.contains("cwd") || !launch.at("cwd").is_string())
          return 0;
        std::vector<std::string> args;
        for (const auto& arg : launch.at("args")) {
          if (!arg.is_string())
            return 0;
          args.push_back(arg.get<std::string>());
        }
        const std::string launch_cwd = launch.at("cwd").get<std::string>();
        // The sender waits for this answer: it may end as soon as it has it, and the handler's
        // work (showing windows) should not keep it waiting.
        ReplyMessage(1);
        handler(args, launch_cwd);
        return 1;
      });
  if (!window.ok())
    return window.error();
  instance->window_ = std::move(*window);
  return Claim{std::move(instance)};
}

SingleInstance::~SingleInstance() {
  release();
}

void SingleInstance::release() {
  window_.reset();
  if (mutex_) {
    ReleaseMutex(mutex_);
    CloseHandle(mutex_);
    mutex_ = nullptr;
  }
}

}  // namespace tandemo_helper
