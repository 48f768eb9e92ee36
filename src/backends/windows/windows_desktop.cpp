#include "backends/windows/windows_desktop.h"

#include <filesystem>
#include <optional>
#include <utility>

#include "backends/windows/command_line.h"
#include "backends/windows/hotkey_shortcuts.h"
#include "backends/windows/process_exit.h"
#include "backends/windows/send_input_synthesizer.h"
#include "backends/windows/wide_text.h"
#include "backends/windows/windows_installer_launcher.h"

namespace tandemo_helper {
namespace {

// WebView2 keeps its profile beside the program's logs, in the user's local folder.
std::wstring webview_data_folder(const KnownFolderPaths& paths) {
  std::optional<std::filesystem::path> logs = paths.log_dir();
  if (!logs)
    return {};
  return (logs->parent_path() / "WebView2").wstring();
}

std::string working_directory() {
  std::error_code error;
  std::filesystem::path cwd = std::filesystem::current_path(error);
  return error ? std::string() : from_wide(cwd.wstring());
}

// When the hot-key window cannot be made, every registration fails with that reason, as it does
// when another program holds the key: the stop shortcut is then unavailable, nothing more.
class NoShortcuts final : public GlobalShortcuts {
 public:
  explicit NoShortcuts(std::string reason) : reason_(std::move(reason)) {}
  Result<void> register_shortcut(const Shortcut&) override { return make_error(reason_); }
  Result<void> unregister_shortcut(const Shortcut&) override { return make_error(reason_); }

 private:
  std::string reason_;
};

}  // namespace

WindowsDesktop::WindowsDesktop(ProgramIdentity identity, AppPageLoader pages)
    : identity_(std::move(identity)),
      paths_(identity_.app_identifier),
      shell_(std::move(pages), webview_data_folder(paths_)),
      restart_([this] {
        if (instance_)
          instance_->release();
      }),
      launcher_(make_platform_installer_launcher()),
      tray_(identity_.product_name),
      notifier_(tray_),
      schemes_(identity_.app_identifier) {
  shell_.set_fatal_error_handler([this](const std::string& message) { end_with_error(message); });
}

WindowsDesktop::~WindowsDesktop() = default;

void WindowsDesktop::end_with_error(const std::string& message) {
  // What the program holds on the desktop goes first (remote keys still pressed, the tray icon):
  // control ends at once, not when the user has read the message. A program with no console
  // says it in a message box before it ends.
  run_exit_clean_ups();
  MessageBoxW(nullptr, to_wide(message).c_str(), to_wide(identity_.product_name).c_str(),
              MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
  end_process(1);
}

std::unique_ptr<Synthesizer> WindowsDesktop::make_synthesizer() {
  return make_send_input_synthesizer();
}

std::unique_ptr<GlobalShortcuts> WindowsDesktop::make_global_shortcuts(ShortcutHandler handler) {
  Result<std::unique_ptr<GlobalShortcuts>> shortcuts = make_hotkey_shortcuts(std::move(handler));
  if (!shortcuts)
    return std::make_unique<NoShortcuts>(shortcuts.error().message);
  return std::move(*shortcuts);
}

Result<int> WindowsDesktop::run(int, char**, std::function<Result<void>()> setup) {
  // A later launch hands its command line to the running instance and ends.
  Result<SingleInstance::Claim> claim = SingleInstance::claim(
      identity_.app_identifier, process_command_line(), working_directory(),
      [this](const std::vector<std::string>& command_line, const std::string&) {
        // A launch that comes while setup still runs waits for it: its link must not be lost.
        // Later ones run from the task queue, never inside whatever the UI thread is doing when
        // the other process's message arrives.
        if (!set_up_ || !second_launch_) {
          early_launches_.push_back(command_line);
          return;
        }
        (void)shell_.post([this, command_line] { second_launch_(command_line, Activation{}); });
      });
  if (!claim)
    return claim.error();
  if (!claim->instance)
    return 0;
  instance_ = std::move(claim->instance);

  if (Result<void> started = shell_.start(); !started)
    return started.error();
  Result<std::unique_ptr<MessageWindow>> owner =
      MessageWindow::create(MessageWindow::Kind::kHidden, L"",
                            [](UINT, WPARAM, LPARAM) { return std::optional<LRESULT>(); });
  if (!owner)
    return owner.error();
  dialogs_.owner = std::move(*owner);
  dialogs_.dialogs = std::make_unique<TaskDialogs>(*dialogs_.owner);

  if (Result<void> ready = setup(); !ready)
    return ready.error();
  set_up_ = true;
  if (second_launch_) {
    for (std::vector<std::string>& command_line : std::exchange(early_launches_, {}))
      second_launch_(std::move(command_line), Activation{});
  }
  return shell_.run_loop();
}

}  // namespace tandemo_helper
