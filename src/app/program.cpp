#include "app/program.h"

#include <string>
#include <utility>

#include "app/fit_and_center.h"
#include "app/main_window.h"
#include "app/program_commands.h"
#include "base/log_line.h"
#include "bridge/bridge_script.h"
#include "input/input_thread.h"

namespace tandemo_helper {

Program::Program(DesktopPlatform& platform, Url base_url, StartupHooks hooks,
                 std::optional<std::string> installer_type, std::string system_release)
    : platform_(platform),
      base_url_(std::move(base_url)),
      hooks_(std::move(hooks)),
      installer_type_(std::move(installer_type)),
      system_release_(std::move(system_release)) {}

Result<int> Program::run(int argc, char** argv) {
  // The global-shortcut facility, whose one handler is the stop shortcut's: Ctrl+Alt+S pressed
  // runs the stop procedure. Nothing is registered until something is shared or controlled.
  shortcuts_ =
      platform_.make_global_shortcuts([this](const Shortcut& shortcut, ShortcutState state) {
        if (sessions_)
          sessions_->on_shortcut(shortcut, state);
      });

  // The input channel and the "remote-input" thread that owns its receiving end.
  input_channel_ = std::make_shared<InputChannel>();
  Result<std::thread> input_thread =
      start_input_thread(input_channel_, platform_.make_synthesizer(), platform_.threads());
  if (!input_thread)
    return make_error("input thread");
  input_thread_ = std::move(*input_thread);

  // The shared state, then the features that act on it.
  state_ = std::make_unique<AppState>(InputSender(input_channel_), base_url_);
  runtime_ = std::make_unique<TaskRuntime>();
  close_to_tray_ =
      std::make_unique<CloseToTrayPreference>(state_->close_to_tray, platform_.paths());
  WindowShell& session_shell =
      hooks_.session_shell != nullptr ? *hooks_.session_shell : platform_.shell();
  MonotonicClock clock = [] { return std::chrono::steady_clock::now(); };
  consent_ = std::make_unique<ConsentPrompt>(session_shell, state_->session, state_->pending_ask,
                                             platform_.safety(), write_log_line, clock,
                                             hooks_.consent_answer_time);
  sessions_ = std::make_unique<SessionLifecycle>(session_shell, state_->session, *shortcuts_,
                                                 session_surroundings(*state_, platform_.shell()),
                                                 platform_.safety(), write_log_line, clock);
  consent_->set_stop_key_check([this] { return shortcuts_->can_register(kStopShortcut); });
  UpdaterInputs updater_inputs = program_updater_inputs(argc, argv, platform_.paths());
  if (installer_type_)
    updater_inputs.identity.installer_type = *installer_type_;
  updater_inputs.identity.system_release = system_release_;
  UpdateSchedule update_schedule;
  if (hooks_.adjust_updates)
    hooks_.adjust_updates(updater_inputs, update_schedule);
  updates_ = std::make_unique<SelfUpdate>(
      *state_,
      SelfUpdatePlatform{platform_.shell(), platform_.message_dialogs(),
                         platform_.program_restart(), platform_.installer_launcher(),
                         platform_.paths()},
      std::move(updater_inputs), update_schedule, hooks_.spawn_update_checker);
  lifecycle_ = std::make_unique<AppLifecycle>(platform_.shell(), *state_, *sessions_, *updates_);
  // The tray's "Stop screen control" runs the stop procedure.
  desktop_ = std::make_unique<DesktopIntegration>(
      platform_.shell(), *state_, *lifecycle_,
      DesktopFacilities{platform_.tray(), platform_.notifier(), platform_.url_opener(),
                        platform_.scheme_registrar(), random_},
      [this] { sessions_->stop_all(); });
  lifecycle_->set_tray_shown([this] { return desktop_->tray_shown(); });
  consent_->set_tray_shown([this] { return desktop_->tray_shown(); });
  // The host configuration, built on its own thread with an 8 MiB stack.
  const std::function<HostConfig()> build =
      hooks_.build_host_config ? hooks_.build_host_config : build_host_config;
  Result<HostConfig> config = build_host_config_on_large_stack(platform_.threads(), build);
  if (!config)
    return config.error();
  config_ = std::move(*config);
  handler_ = std::make_unique<CommandHandler>(
      config_->access_rules,
      program_commands(*state_, CommandBodies{*consent_, *sessions_, desktop_->sign_in(),
                                              desktop_->notifications(), *close_to_tray_}),
      *runtime_);
  platform_.set_command_router(*handler_);

  Result<int> status = platform_.run(argc, argv, [this] { return setup(); });
  stop_threads();
  if (!status)
    return make_error("error while running Tandemo: " + status.error().message);
  return status;
}

Result<void> Program::setup() {
  // The URL scheme, registered again at every start so that it names the executable that ran
  // last.
  desktop_->register_deep_link_scheme();

  // The update checker: its first cycle comes after a delay, so start-up itself stays quiet.
  if (Result<void> started = updates_->start_checker(); !started)
    return started;

  // Later launches and their links.
  platform_.set_second_launch_handler(
      [this](std::vector<std::string> command_line, Activation activation) {
        desktop_->on_second_launch(command_line, activation);
      });

  // The close-to-tray preference is read before the main window exists, so that a close click in
  // the window's first moments already sees it.
  load_close_to_tray(platform_.paths(), state_->close_to_tray);

  WindowShell& shell = platform_.shell();
  Result<WindowOptions> options = main_window_options(
      state_->base_url, config_->google_sign_in_host, std::string(bridge_script()), *lifecycle_);
  if (!options)
    return options.error();
  if (hooks_.adjust_main_window)
    hooks_.adjust_main_window(*options);
  Result<std::shared_ptr<Window>> main = shell.create_window(*options);
  if (!main)
    return main.error();
  // The frame's size is the window manager's to tell, once it has framed the window.
  std::weak_ptr<Window> weak_main = *main;
  (*main)->when_framed([&shell, weak_main] {
    if (std::shared_ptr<Window> window = weak_main.lock())
      fit_and_center(*window, shell);
  });
  (void)(*main)->show();

  if (hooks_.after_setup)
    hooks_.after_setup();
  // Last, the tray icon and its menu, whose "stop" item goes to AppState.stop_menu_item.
  return desktop_->create_tray();
}

void Program::stop_threads() {
  if (input_channel_)
    input_channel_->close();
  if (input_thread_.joinable())
    input_thread_.join();
}

}  // namespace tandemo_helper
