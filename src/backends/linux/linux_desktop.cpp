#include "backends/linux/linux_desktop.h"

#include <gdk/gdk.h>

#include <filesystem>
#include <optional>
#include <system_error>

#include "backends/linux/app_icons.h"

#include "backends/linux/desktop_global_shortcuts.h"
#include "backends/linux/input/held_input_keeper.h"
#include "backends/linux/input/wlr_virtual_input.h"
#include "backends/linux/input/xtest_synthesizer.h"
#include "backends/linux/portal_synthesizer.h"
#include "backends/linux/restore_token_file.h"
#ifdef TANDEMO_HAVE_LIBEI
#include "backends/linux/ei_synthesizer.h"
#include "backends/linux/input/ei_input.h"
#endif
#include "backends/linux/running_executable.h"
#include "backends/linux/wayland_input_route.h"
#include "base/log_line.h"

namespace tandemo_helper {
namespace {

// The running executable, which the scheme's desktop file starts again for links.
std::filesystem::path executable_path() {
  return running_executable().value_or(std::filesystem::path());
}

std::vector<GObjectPtr<GdkPixbuf>> program_icons() {
  std::vector<GObjectPtr<GdkPixbuf>> icons = decode_icons(app_icon_files());
  set_default_window_icon(icons);
  return icons;
}

// XTest presses outlive the program. On Wayland the input goes through the desktop portal's
// remote-desktop session, which the portal closes when the program's bus connection goes away;
// GNOME's mutter then lets go of what the session held (over the portal's D-Bus calls KWin keeps
// a held button down, and only a new session, which the user would have to allow again, could
// release it; through libei KWin 6 lets go of the keys of the devices it removes with the
// connection).
std::shared_ptr<HeldInputSink> held_input_keeper_for_x11() {
  const char* display = g_getenv("DISPLAY");
  if (inside_wayland_session() || display == nullptr || *display == '\0')
    return nullptr;
  return start_held_input_keeper();
}

// The desktop's restore token for remote control goes with the user's other settings.
std::optional<std::filesystem::path> restore_token_path(const AppPaths& paths) {
  std::optional<std::filesystem::path> folder = paths.config_dir();
  if (!folder)
    return std::nullopt;
  return *folder / kRestoreTokenFileName;
}

}  // namespace

LinuxDesktop::LinuxDesktop(ProgramIdentity identity, AppPageLoader pages)
    : held_input_keeper_(held_input_keeper_for_x11()),
      icons_(program_icons()),
      identity_(std::move(identity)),
      shell_(identity_.app_identifier.c_str(), std::move(pages)),
      paths_(identity_.app_identifier),
      restart_(G_APPLICATION(shell_.application())),
      launcher_(make_platform_installer_launcher()),
      tray_(icons_),
      notifier_(identity_.product_name, identity_.app_identifier, identity_.app_identifier),
      schemes_(identity_.app_identifier, identity_.product_name, executable_path(),
               app_icon_files()),
      portal_(std::make_shared<PortalRemoteDesktop>(RestoreTokenFile(restore_token_path(paths_)))),
      safety_(portal_) {}

Result<int> LinuxDesktop::run(int argc, char** argv, std::function<Result<void>()> setup) {
  return shell_.run(argc, argv, [this, setup = std::move(setup)](GtkShell&) {
    // Before the first window: the consent and session rules ask from then on.
    safety_.survey();
    // The windows' class is the application identifier, which desktops match to the desktop
    // file. GTK sets its own class from the program name while it starts, so this comes after.
    gdk_set_program_class(identity_.app_identifier.c_str());
    return setup();
  });
}

std::unique_ptr<Synthesizer> LinuxDesktop::make_synthesizer() {
  // XTest would reach only XWayland's applications inside a Wayland session.
  if (inside_wayland_session()) {
    std::unique_ptr<Synthesizer> through_portal =
        std::make_unique<PortalSynthesizer>(portal_, write_log_line);
#ifdef TANDEMO_HAVE_LIBEI
    // libei where the desktop's portal offers it: no round trip per event, and no screen cast.
    if (input_through_eis_) {
      portal_->connect_input_through_eis(
          [](int fd,
             std::chrono::steady_clock::time_point deadline) -> Result<std::shared_ptr<EiInput>> {
            Result<std::unique_ptr<EiInput>> input = EiInput::connect(fd, deadline);
            if (!input)
              return input.error();
            return std::shared_ptr<EiInput>(std::move(*input));
          });
      through_portal =
          std::make_unique<EiSynthesizer>([portal = portal_] { return portal->input_eis(); },
                                          std::move(through_portal), write_log_line);
    }
#endif
    return std::make_unique<WaylandInputRoute>([this] { return safety_.uses_virtual_input(); },
                                               std::make_unique<WlrVirtualInputSynthesizer>(),
                                               std::move(through_portal));
  }
  auto xtest = std::make_unique<XTestSynthesizer>();
  if (!held_input_keeper_)
    return xtest;
  return std::make_unique<HeldInputReportingSynthesizer>(std::move(xtest), held_input_keeper_);
}

std::unique_ptr<GlobalShortcuts> LinuxDesktop::make_global_shortcuts(ShortcutHandler handler) {
  return std::make_unique<DesktopGlobalShortcuts>(identity_.app_identifier, identity_.product_name,
                                                  handler);
}

}  // namespace tandemo_helper
