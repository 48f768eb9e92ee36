// Which installer kinds the operating system's launcher accepts.
#include <gtest/gtest.h>

#include "platform/installer_launcher.h"
#if defined(_WIN32)
#include "backends/windows/windows_installer_launcher.h"
#else
#include "backends/linux/linux_installer_launcher.h"
#endif

namespace tandemo_helper {
namespace {

#if defined(_WIN32)
// Only the launcher of the system being built for is compiled, so one of these two tests exists in
// each build. `can_launch` is asked about the kind alone, so no installer file is needed.
TEST(InstallerLauncher, WindowsRefusesDebianPackages) {
  auto launcher = make_platform_installer_launcher();
  EXPECT_TRUE(launcher->can_launch(InstallerKind::kNsis).ok());
  EXPECT_TRUE(launcher->can_launch(InstallerKind::kMsi).ok());
  auto allowed = launcher->can_launch(InstallerKind::kDeb);
  ASSERT_FALSE(allowed.ok());
  EXPECT_NE(allowed.error().message.find("Windows"), std::string::npos);
}
#else
TEST(InstallerLauncher, LinuxInstallsDebianPackagesOnly) {
  auto launcher = make_platform_installer_launcher();
  for (InstallerKind kind : {InstallerKind::kNsis, InstallerKind::kMsi}) {
    auto allowed = launcher->can_launch(kind);
    ASSERT_FALSE(allowed.ok());
    // Only the system's name is looked for, which leaves the rest of the message free to change.
    EXPECT_NE(allowed.error().message.find("Linux"), std::string::npos);
  }
  EXPECT_TRUE(launcher->can_launch(InstallerKind::kDeb).ok());
}
#endif

}  // namespace
}  // namespace tandemo_helper
