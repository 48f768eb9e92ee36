// Which Debian release's package a packaged build updates to, from the system's os-release.
#include "update/system_release.h"

#include <gtest/gtest.h>

#include "update/updater_settings.h"

namespace tandemo_helper {
namespace {

TEST(SystemRelease, DebianReleaseKeyFromOsRelease) {
  struct Case {
    const char* os_release;
    const char* key;
  };
  const Case cases[] = {
      {"PRETTY_NAME=\"Debian GNU/Linux 13 (trixie)\"\nNAME=\"Debian GNU/Linux\"\n"
       "VERSION_ID=\"13\"\nVERSION_CODENAME=trixie\nID=debian\n",
       "deb13"},
      {"ID=debian\nVERSION_ID=12\n", "deb12"},
      {"ID='debian'\nVERSION_ID='12'", "deb12"},
      // Derivatives name their own releases: no Debian package is theirs.
      {"ID=ubuntu\nID_LIKE=debian\nVERSION_ID=\"24.04\"\n", ""},
      // Testing and unstable carry no version.
      {"ID=debian\nVERSION_CODENAME=forky\n", ""},
      {"ID=debian\nVERSION_ID=\"13/../../x\"\n", ""},
      {"ID=debian\nVERSION_ID=\"\"\n", ""},
      {"ID_LIKE=debian\nMY_VERSION_ID=13\nVERSION_ID_X=13\n", ""},
      {"", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(debian_release_key(c.os_release), c.key) << c.os_release;
}

TEST(SystemRelease, ReleaseEntryIsLookedUpFirst) {
  BuildIdentity identity{"linux", "x86_64", "deb"};
  identity.system_release = "deb13";
  EXPECT_EQ(identity.entry_keys(),
            (std::vector<std::string>{"linux-x86_64-deb13", "linux-x86_64-deb", "linux-x86_64"}));
  identity.system_release.clear();
  EXPECT_EQ(identity.entry_keys(), (std::vector<std::string>{"linux-x86_64-deb", "linux-x86_64"}));
}

}  // namespace
}  // namespace tandemo_helper
