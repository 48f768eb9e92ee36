// The Windows backends driven one at a time from the command line, for win32_e2e.py: each
// command does one thing through a backend and prints what it was told on standard output, one
// line per event; the script checks the effect from outside (X, the registry, other processes).
//
//   logger X Y W H SECONDS     a window at that place logging the input it receives
//   input ACTION...            synthesises: move X Y | down B | up B | wheel N | hwheel N |
//                              key VK down|up | text UTF-8
//   hotkey SECONDS             asks whether Ctrl+Alt+S can be registered, registers it, asks
//                              again, and reports each press
//   single SECONDS ARGS...     claims the single instance; the first reports later launches
//   register-scheme            registers the "tandemo" scheme for the current user
//   paths                      the configuration and log folders
//   open-url URL               opens a URL with its default handler
//   restart LOG                appends its command line to LOG, then restarts once
//   builder-thread             runs 6 MiB of stack on an 8 MiB thread
//   install nsis|msi INSTALLER [SYSTEMROOT]  launches an installer as the updater does
//
// Under any other file name it is the stand-in installer: it writes its command line beside
// itself (recorded-arguments.txt) and ends.
//   strip X Y W H SECONDS      an indicator strip at that place
//   cover X Y W H SECONDS      a topmost window at that place, in the foreground (as a fullscreen
//                              program's)
//   tray SECONDS               the program's tray icon and menu; reports icon and menu events
//   tray-exit MILLISECONDS     the tray icon, then the program's own way of ending the process,
//                              held open for a minute at its very end
//   tray-delete                takes the program's icon out of the notification area from outside
//   taskbar-created            tells every window that the notification area started again
//   notify TITLE BODY SECONDS  the tray icon, then one notification
//   dialog TITLE TEXT YES NO   a message box; reports the answer
//   windows [TITLE]            every visible top-level window (or the children of one)
//   close TITLE                asks the top-level window with that title to close (WM_CLOSE)

#include <windows.h>

#include <commctrl.h>
#include <shellapi.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "app/identity.h"
#include "backends/windows/command_line.h"
#include "backends/windows/hotkey_shortcuts.h"
#include "backends/windows/indicator_style.h"
#include "backends/windows/known_folder_paths.h"
#include "backends/windows/message_window.h"
#include "backends/windows/module_path.h"
#include "backends/windows/notification_area.h"
#include "backends/windows/process_exit.h"
#include "backends/windows/process_restart.h"
#include "backends/windows/registry_scheme_registrar.h"
#include "backends/windows/send_input_synthesizer.h"
#include "backends/windows/shell_url_opener.h"
#include "backends/windows/single_instance.h"
#include "backends/windows/task_dialogs.h"
#include "backends/windows/wide_text.h"
#include "backends/windows/win32_threads.h"
#include "backends/windows/windows_installer_launcher.h"
#include "update/install_command.h"

namespace tandemo_helper {
namespace {

void say(const std::string& line) {
  std::cout << line << std::endl;  // flushed: the script reads lines as they come
}

template <typename T>
int report(const Result<T>& result, const std::string& what) {
  if (!result.ok()) {
    say("error " + what + ": " + result.error().message);
    return 1;
  }
  return 0;
}

// Ends the message loop after `seconds`.
void quit_after(int seconds) {
  SetTimer(nullptr, 0, static_cast<UINT>(seconds) * 1000,
           [](HWND, UINT, UINT_PTR, DWORD) { PostQuitMessage(0); });
}

// --- logger and strip -------------------------------------------------------------------------

// The mark the sender put on the input message being handled.
std::string extra_info() {
  return " extra " + std::to_string(GetMessageExtraInfo());
}

LRESULT CALLBACK logging_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  POINT point{static_cast<short>(LOWORD(lparam)), static_cast<short>(HIWORD(lparam))};
  switch (message) {
    case WM_MOUSEMOVE:
      ClientToScreen(window, &point);
      say("move " + std::to_string(point.x) + " " + std::to_string(point.y) + " extra " +
          std::to_string(GetMessageExtraInfo()));
      return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP: {
      const char* names[] = {"left down", "left up",     "",         "right down", "right up",
                             "",          "middle down", "middle up"};
      ClientToScreen(window, &point);
      say(std::string(names[message - WM_LBUTTONDOWN]) + " " + std::to_string(point.x) + " " +
          std::to_string(point.y) + extra_info());
      return 0;
    }
    case WM_MOUSEWHEEL:
      say("wheel " + std::to_string(GET_WHEEL_DELTA_WPARAM(wparam)) + extra_info());
      return 0;
    case WM_MOUSEHWHEEL:
      say("hwheel " + std::to_string(GET_WHEEL_DELTA_WPARAM(wparam)) + extra_info());
      return 0;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
      say("keydown " + std::to_string(wparam) + extra_info());
      return 0;
    case WM_KEYUP:
    case WM_SYSKEYUP:
      say("keyup " + std::to_string(wparam) + extra_info());
      return 0;
    case WM_CHAR:
      say("char " + std::to_string(wparam));
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(window, message, wparam, lparam);
  }
}

HWND make_window(const wchar_t* class_name, const wchar_t* title, DWORD ex_style, DWORD style,
                 const RECT& place, COLORREF colour) {
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = logging_procedure;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));
  window_class.hbrBackground = CreateSolidBrush(colour);
  window_class.lpszClassName = class_name;
  RegisterClassExW(&window_class);
  return CreateWindowExW(ex_style, class_name, title, style, place.left, place.top,
                         place.right - place.left, place.bottom - place.top, nullptr, nullptr,
                         GetModuleHandleW(nullptr), nullptr);
}

RECT rect_from(char** argv) {
  const int x = std::atoi(argv[0]);
  const int y = std::atoi(argv[1]);
  return RECT{x, y, x + std::atoi(argv[2]), y + std::atoi(argv[3])};
}

int logger(char** argv) {
  const RECT place = rect_from(argv);
  HWND window = make_window(L"TandemoLogger", L"Tandemo logger", 0, WS_POPUP | WS_VISIBLE, place,
                            RGB(40, 90, 160));
  SetForegroundWindow(window);
  SetFocus(window);
  say("ready");
  quit_after(std::atoi(argv[4]));
  return run_message_loop();
}

int cover(char** argv) {
  HWND window = make_window(L"TandemoCover", L"Tandemo cover", WS_EX_TOPMOST, WS_POPUP | WS_VISIBLE,
                            rect_from(argv), RGB(10, 160, 60));
  SetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  SetForegroundWindow(window);
  say("ready");
  quit_after(std::atoi(argv[4]));
  return run_message_loop();
}

int strip(char** argv) {
  // A plain captioned window first, as the window shell makes it; the recipe turns it into the
  // strip at the given place.
  const RECT place = rect_from(argv);
  HWND strip_window = make_window(L"TandemoStrip", L"Tandemo strip", 0, WS_OVERLAPPEDWINDOW,
                                  RECT{0, 0, 300, 200}, RGB(220, 38, 38));
  const bool transparent = apply_indicator_style(strip_window, place);
  RECT actual{};
  GetWindowRect(strip_window, &actual);
  const auto ex_style = static_cast<unsigned long>(GetWindowLongPtrW(strip_window, GWL_EXSTYLE));
  char ex_text[16];
  std::snprintf(ex_text, sizeof ex_text, "0x%08lX", ex_style);
  say("strip transparent " + std::to_string(transparent) + " exstyle " + ex_text + " rect " +
      std::to_string(actual.left) + " " + std::to_string(actual.top) + " " +
      std::to_string(actual.right) + " " + std::to_string(actual.bottom) + " visible " +
      std::to_string(IsWindowVisible(strip_window) != 0) + " topmost " +
      std::to_string((ex_style & WS_EX_TOPMOST) != 0));
  say("ready");
  quit_after(std::atoi(argv[4]));
  return run_message_loop();
}

// --- input ------------------------------------------------------------------------------------

int input(int argc, char** argv) {
  auto synthesizer = make_send_input_synthesizer();
  auto size = synthesizer->primary_display_size();
  if (report(size, "display size"))
    return 1;
  say("display " + std::to_string(size->width) + " " + std::to_string(size->height));
  const auto button = [](const std::string& name) {
    return name == "left"    ? MouseButton::kLeft
           : name == "right" ? MouseButton::kRight
                             : MouseButton::kMiddle;
  };
  for (int i = 0; i < argc; ++i) {
    const std::string action = argv[i];
    Result<void> done;
    if (action == "move") {
      done = synthesizer->move_to_pixel(std::atoi(argv[i + 1]), std::atoi(argv[i + 2]));
      i += 2;
    } else if (action == "down" || action == "up") {
      done = action == "down" ? synthesizer->press_button(button(argv[++i]))
                              : synthesizer->release_button(button(argv[++i]));
    } else if (action == "wheel") {
      done = synthesizer->vertical_wheel(std::atoi(argv[++i]));
    } else if (action == "hwheel") {
      done = synthesizer->horizontal_wheel(std::atoi(argv[++i]));
    } else if (action == "key") {
      const auto key = static_cast<VirtualKey>(std::strtol(argv[i + 1], nullptr, 0));
      done = std::string(argv[i + 2]) == "down" ? synthesizer->press_key(key)
                                                : synthesizer->release_key(key);
      i += 2;
    } else if (action == "text") {
      // The text itself, as UTF-16 from the system: the narrow arguments lost what the code page
      // lacks.
      done = synthesizer->type_text(process_command_line().at(static_cast<std::size_t>(i) + 3));
      ++i;
    } else {
      say("error unknown action " + action);
      return 2;
    }
    if (report(done, action))
      return 1;
    // One batch per action, as the input thread sends them; the pause lets the receiving
    // process take each batch in order.
    (void)synthesizer->flush();
    Sleep(50);
  }
  say("done");
  return 0;
}

// --- hot key ----------------------------------------------------------------------------------

int hotkey(char** argv) {
  auto shortcuts = make_hotkey_shortcuts([](const Shortcut& shortcut, ShortcutState state) {
    say(std::string("shortcut ") + shortcut.key +
        (state == ShortcutState::kPressed ? " pressed" : " released"));
  });
  if (report(shortcuts, "hotkey"))
    return 1;
  const Shortcut stop{kModifierControl | kModifierAlt, 'S'};
  // Asked first: the answer must leave the key free for the registration that follows.
  say(std::string("can register ") + ((*shortcuts)->can_register(stop) ? "yes" : "no"));
  if (report((*shortcuts)->register_shortcut(stop), "register"))
    return 1;
  // Twice is still once.
  if (report((*shortcuts)->register_shortcut(stop), "register again"))
    return 1;
  say(std::string("can register once ours ") + ((*shortcuts)->can_register(stop) ? "yes" : "no"));
  say("registered");
  quit_after(std::atoi(argv[0]));
  return run_message_loop();
}

// --- single instance, scheme, paths, URL, restart, threads ------------------------------------

int single(char** argv) {
  std::vector<std::string> command_line = process_command_line();
  auto claim = SingleInstance::claim(
      "app.tandemo.helper", command_line, std::filesystem::current_path().string(),
      [](const std::vector<std::string>& args, const std::string& cwd) {
        std::string line = "second launch cwd=" + cwd;
        for (const std::string& arg : args)
          line += " [" + arg + "]";
        say(line);
      });
  if (report(claim, "single instance"))
    return 1;
  if (!claim->instance) {
    say("handed over");
    return 0;
  }
  say("first instance");
  quit_after(std::atoi(argv[0]));
  return run_message_loop();
}

int register_scheme() {
  RegistrySchemeRegistrar registrar(identity::kAppIdentifier);
  if (report(registrar.register_scheme("tandemo"), "register"))
    return 1;
  say("registered " + from_wide(running_executable_path()));
  return 0;
}

int paths() {
  KnownFolderPaths known(identity::kAppIdentifier);
  say("config " + (known.config_dir() ? known.config_dir()->string() : "(none)"));
  say("logs " + (known.log_dir() ? known.log_dir()->string() : "(none)"));
  return 0;
}

int open_url() {
  ShellUrlOpener opener;
  if (report(opener.open_url(process_command_line().at(2)), "open"))
    return 1;
  say("opened");
  return 0;
}

int restart(char** argv) {
  const std::filesystem::path log = argv[0];
  std::string line = std::to_string(GetCurrentProcessId());
  for (const std::string& arg : process_command_line())
    line += " [" + arg + "]";
  const bool first = !std::filesystem::exists(log);
  std::ofstream(log, std::ios::app) << line << "\n";
  if (!first)
    return 0;
  // Holding the instance, as the program does: the new process must be able to take it.
  auto claim = SingleInstance::claim("app.tandemo.restart-probe", {}, "", {});
  if (report(claim, "single instance") || !claim->instance)
    return 1;
  SingleInstance* instance = claim->instance.get();
  ProcessRestart restarter([instance] { instance->release(); });
  say("error restart: " + restarter.restart().message);
  return 1;
}

int builder_thread() {
  Win32Threads threads;
  std::uintptr_t reserved = 0;
  unsigned long long touched = 0;
  auto ran = threads.run_with_stack_size(8u << 20, [&] {
    // The reservation: from the allocation the stack lives in up to the stack's base.
    MEMORY_BASIC_INFORMATION region{};
    VirtualQuery(&region, &region, sizeof region);
    const auto* tib = reinterpret_cast<const NT_TIB*>(NtCurrentTeb());
    reserved = reinterpret_cast<std::uintptr_t>(tib->StackBase) -
               reinterpret_cast<std::uintptr_t>(region.AllocationBase);
    // 6 MiB of stack, written page by page: more than the 2 MiB a thread gets by default.
    volatile char* block = static_cast<volatile char*>(__builtin_alloca(6u << 20));
    for (std::size_t offset = 0; offset < (6u << 20); offset += 4096) {
      block[offset] = 1;
      touched += static_cast<unsigned long long>(block[offset]);
    }
  });
  if (report(ran, "thread"))
    return 1;
  say("reserved " + std::to_string(reserved) + " touched pages " + std::to_string(touched));
  return 0;
}

// --- installer launcher -----------------------------------------------------------------------

int install(int argc, char** argv) {
  std::vector<std::string> args = process_command_line();
  InstallCommandInputs inputs;
  inputs.kind = std::string(argv[0]) == "msi" ? InstallerKind::kMsi : InstallerKind::kNsis;
  inputs.installer_path = args.at(3);
  inputs.mode = InstallMode::kPassive;
  inputs.forwarded_args = {"--from update", "say \"hi\""};
  if (argc > 2)
    inputs.system_root = args.at(4);
  const InstallCommand command = build_install_command(inputs);
  auto launcher = make_platform_installer_launcher();
  if (report(launcher->can_launch(inputs.kind), "can launch"))
    return 1;
  auto launched = launcher->launch(command);  // ends this process when it works
  report(launched, "launch");
  return 1;
}

int record() {
  std::filesystem::path file = running_executable_path();
  file.replace_filename("recorded-arguments.txt");
  std::ofstream out(file, std::ios::binary);
  out << from_wide(GetCommandLineW()) << "\n";
  for (const std::string& arg : process_command_line())
    out << "[" << arg << "]\n";
  return 0;
}

// --- tray, notifications, dialogs -------------------------------------------------------------

class LoggingTrayEvents final : public TrayEvents {
 public:
  void on_menu_event(std::string_view id, const Activation&) override {
    say("menu " + std::string(id));
  }
  void on_icon_event(const TrayIconEvent& event) override {
    const char* kinds[] = {"click", "double-click", "enter", "move", "leave"};
    const char* buttons[] = {"left", "right", "middle"};
    if (event.kind == TrayIconEvent::Kind::kMove)
      return;  // too many to be useful
    say(std::string("icon ") + kinds[static_cast<int>(event.kind)] + " " +
        buttons[static_cast<int>(event.button)] + " " +
        (event.state == TrayButtonState::kDown ? "down" : "up"));
  }
};

TrayIconOptions program_tray() {
  TrayIconOptions options;
  options.id = "tandemo";
  options.tooltip = "Tandemo";
  options.menu = {{TrayMenuEntry::Kind::kItem, "open", "Open Tandemo", true},
                  {TrayMenuEntry::Kind::kItem, "stop", "Stop screen control", false},
                  {TrayMenuEntry::Kind::kSeparator, "", "", true},
                  {TrayMenuEntry::Kind::kItem, "quit", "Quit", true}};
  return options;
}

int tray(char** argv) {
  NotificationAreaTray facility(identity::kProductName);
  LoggingTrayEvents events;
  auto icon = facility.create_tray(program_tray(), events);
  if (report(icon, "tray"))
    return 1;
  say("tray ready");
  quit_after(std::atoi(argv[0]));
  return run_message_loop();
}

int tray_exit(char** argv) {
  // The first clean-up registered runs last: it holds the process open a while, so that what the
  // others did is seen while the process is still there (a dead process's icons go anyway).
  add_exit_clean_up([] {
    say("ending");
    Sleep(60000);
  });
  NotificationAreaTray facility(identity::kProductName);
  LoggingTrayEvents events;
  auto icon = facility.create_tray(program_tray(), events);
  if (report(icon, "tray"))
    return 1;
  say("tray ready");
  SetTimer(nullptr, 0, static_cast<UINT>(std::atoi(argv[0])),
           [](HWND, UINT, UINT_PTR, DWORD) { end_process(0); });
  return run_message_loop();
}

// What Explorer would see if the icon were lost: another process names it by its window and id.
int tray_delete() {
  HWND owner = FindWindowW(nullptr, to_wide(identity::kProductName).c_str());
  if (!owner) {
    say("no tray window");
    return 1;
  }
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = owner;
  data.uID = 1;
  say(Shell_NotifyIconW(NIM_DELETE, &data) ? "deleted" : "not deleted");
  return 0;
}

int taskbar_created() {
  PostMessageW(HWND_BROADCAST, RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
  say("broadcast");
  return 0;
}

int notify(char** argv) {
  NotificationAreaTray facility(identity::kProductName);
  BalloonNotifier notifier(facility);
  // Without an icon there is nothing to show a notification from: a clear error.
  if (auto early = notifier.show("x", "y"); !early.ok())
    say("without icon: " + early.error().message);
  LoggingTrayEvents events;
  auto icon = facility.create_tray(program_tray(), events);
  if (report(icon, "tray"))
    return 1;
  const std::vector<std::string> args = process_command_line();
  if (report(notifier.show(args.at(2), args.at(3)), "notify"))
    return 1;
  say("notified");
  quit_after(std::atoi(argv[2]));
  return run_message_loop();
}

int dialog() {
  const std::vector<std::string> args = process_command_line();
  auto ui = MessageWindow::create(MessageWindow::Kind::kMessageOnly, L"", nullptr);
  if (report(ui, "ui window"))
    return 1;
  TaskDialogs dialogs(**ui);
  dialogs.show({args.at(2), args.at(3), args.at(4), args.at(5)}, [](bool affirmative) {
    say(affirmative ? "answer affirmative" : "answer negative");
    PostQuitMessage(0);
  });
  say("shown");
  return run_message_loop();
}

// --- windows ----------------------------------------------------------------------------------

std::string describe(HWND window) {
  wchar_t class_name[256] = {};
  wchar_t text[512] = {};
  GetClassNameW(window, class_name, 256);
  GetWindowTextW(window, text, 512);
  RECT rect{};
  GetWindowRect(window, &rect);
  return "window class=" + from_wide(class_name) + " rect=" + std::to_string(rect.left) + "," +
         std::to_string(rect.top) + "," + std::to_string(rect.right) + "," +
         std::to_string(rect.bottom) + " text=" + from_wide(text);
}

int windows(int argc) {
  const std::vector<std::string> args = process_command_line();
  const auto each = [](HWND window, LPARAM) -> BOOL {
    if (IsWindowVisible(window))
      say(describe(window));
    return TRUE;
  };
  if (argc == 0) {
    EnumWindows(each, 0);
    return 0;
  }
  HWND parent = FindWindowW(nullptr, to_wide(args.at(2)).c_str());
  if (!parent) {
    say("no window");
    return 1;
  }
  EnumChildWindows(parent, each, 0);
  return 0;
}

int close_window() {
  const std::vector<std::string> args = process_command_line();
  HWND window = FindWindowW(nullptr, to_wide(args.at(2)).c_str());
  if (!window) {
    say("no window");
    return 1;
  }
  PostMessageW(window, WM_CLOSE, 0, 0);
  say("asked");
  return 0;
}

int run(int argc, char** argv) {
  if (argc < 2) {
    say("usage: tandemo-win32-probe COMMAND ...");
    return 2;
  }
  const std::string command = argv[1];
  char** rest = argv + 2;
  const int count = argc - 2;
  if (command == "logger" && count == 5)
    return logger(rest);
  if (command == "cover" && count == 5)
    return cover(rest);
  if (command == "strip" && count == 5)
    return strip(rest);
  if (command == "input")
    return input(count, rest);
  if (command == "hotkey" && count == 1)
    return hotkey(rest);
  if (command == "single" && count >= 1)
    return single(rest);
  if (command == "register-scheme")
    return register_scheme();
  if (command == "paths")
    return paths();
  if (command == "open-url" && count == 1)
    return open_url();
  if (command == "restart" && count >= 1)
    return restart(rest);
  if (command == "builder-thread")
    return builder_thread();
  if (command == "install" && count >= 2)
    return install(count, rest);
  if (command == "tray" && count == 1)
    return tray(rest);
  if (command == "tray-exit" && count == 1)
    return tray_exit(rest);
  if (command == "tray-delete")
    return tray_delete();
  if (command == "taskbar-created")
    return taskbar_created();
  if (command == "notify" && count == 3)
    return notify(rest);
  if (command == "dialog" && count == 4)
    return dialog();
  if (command == "windows")
    return windows(count);
  if (command == "close" && count == 1)
    return close_window();
  say("unknown command " + command);
  return 2;
}

}  // namespace
}  // namespace tandemo_helper

int main(int argc, char** argv) {
  // Copied under another name, the probe is the stand-in installer.
  const std::wstring name =
      std::filesystem::path(tandemo_helper::running_executable_path()).filename().wstring();
  if (name.rfind(L"tandemo-win32-probe", 0) != 0)
    return tandemo_helper::record();
  return tandemo_helper::run(argc, argv);
}
