/*
 * Checks how the program registers itself on a Linux desktop as the handler of a URL scheme. The
 * first tests cover the text: the escaping of the `Exec` value, then whole entries that are
 * validated by an external tool and read back through GLib. The last one runs the registrar
 * against XDG folders inside a temporary directory and inspects the entry, the icons and the list
 * of default applications it leaves there. `desktop-file-validate` has to be installed for the
 * second test.
 */
#include "backends/linux/desktop_entry.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "test_files.h"
#include "test_process.h"

namespace tandemo_helper {
namespace {

namespace fs = std::filesystem;

using test::read_file;

class DesktopEntryTest : public ::testing::Test {
 protected:
  test::TempDir temp_;
  // This refers to the path held by `temp_`, so it must stay declared after it.
  const fs::path& dir_ = temp_.path();
};

// Two layers of escaping are applied. Quoting the argument turns `"` into `\"`, and the string
// rules of the file format then double the backslash, giving `\\"`. A backslash in the path passes
// through both layers and ends up as four. A percent sign is doubled because a single one starts a
// field code such as `%u`.
TEST_F(DesktopEntryTest, ExecValuesQuoteAndEscapeThePath) {
  const std::pair<std::string, std::string> cases[] = {
      {"/usr/bin/tandemo-helper", R"("/usr/bin/tandemo-helper" %u)"},
      {"/opt/My Apps/tandemo", R"("/opt/My Apps/tandemo" %u)"},
      {"/a\"b", R"("/a\\"b" %u)"},
      {"/a$b`c", R"("/a\\$b\\`c" %u)"},
      {"/a\\b", R"("/a\\\\b" %u)"},
      {"/100%/x", R"("/100%%/x" %u)"},
      {"/caf\u00e9/\u65e5\u672c", "\"/caf\u00e9/\u65e5\u672c\" %u"},
  };
  for (const auto& [path, expected] : cases) {
    Result<std::string> exec = desktop_exec_value(path);
    ASSERT_TRUE(exec) << path;
    EXPECT_EQ(*exec, expected) << path;
  }
  // Control characters and bytes that are not valid UTF-8 make the call fail instead of being
  // escaped.
  for (const std::string& path :
       {std::string("/a\nb"), std::string("/a\tb"), std::string("/a\x7f"), std::string("/a\xff")}) {
    EXPECT_FALSE(desktop_exec_value(path)) << path;
  }
}

TEST_F(DesktopEntryTest, EntriesForAwkwardPathsPassTheChecker) {
  const std::string paths[] = {
      "/usr/bin/tandemo-helper",
      "/opt/My Apps/tandemo",
      "/a\"b$c`d\\e/100%/f",
      "/caf\u00e9/x;y=z",
  };
  int n = 0;
  for (const std::string& path : paths) {
    Result<std::string> text = desktop_entry_text("Tandemo", "app.tandemo.helper", path, "tandemo");
    ASSERT_TRUE(text) << path;
    const fs::path file = dir_ / ("entry" + std::to_string(n++) + ".desktop");
    test::write_file(file, *text);
    // freedesktop's own checker; its output names every error and warning.
    const test::ProcessResult report = test::run_process({"desktop-file-validate", file.string()});
    EXPECT_EQ(report.exit_code, 0) << path << "\n" << report.output;
    EXPECT_EQ(report.output.find("error"), std::string::npos) << path << "\n" << report.output;
    // GLib reads the Exec line back into the original path.
    GKeyFile* key_file = g_key_file_new();
    ASSERT_TRUE(g_key_file_load_from_file(key_file, file.c_str(), G_KEY_FILE_NONE, nullptr));
    // Reading the string undoes the escaping of the file format, and `g_shell_parse_argv` below
    // undoes the quoting. The doubled percent signs survive both.
    gchar* exec = g_key_file_get_string(key_file, "Desktop Entry", "Exec", nullptr);
    gint argc = 0;
    gchar** argv = nullptr;
    ASSERT_TRUE(g_shell_parse_argv(exec, &argc, &argv, nullptr)) << exec;
    // The path must stay one argument even when it contains spaces, with `%u` as the second.
    ASSERT_EQ(argc, 2);
    std::string unescaped_percent = argv[0];
    // One percent sign of a pair is erased and `++at` steps over the one that stays, so `/100%%/f`
    // becomes `/100%/f` and the kept sign is not matched again.
    for (std::size_t at = 0; (at = unescaped_percent.find("%%", at)) != std::string::npos; ++at)
      unescaped_percent.erase(at, 1);
    EXPECT_EQ(unescaped_percent, path);
    EXPECT_STREQ(argv[1], "%u");
    g_strfreev(argv);
    g_free(exec);
    g_key_file_unref(key_file);
  }
}

TEST_F(DesktopEntryTest, RegistrationWritesTheEntryTheIconsAndTheDefaultHandler) {
  // GLib reads the XDG variables once per process; this is the only test that relies on them.
  const fs::path data = dir_ / "data";
  const fs::path config = dir_ / "config";
  setenv("XDG_DATA_HOME", data.c_str(), 1);
  setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  g_reload_user_special_dirs_cache();
  // GLib keeps the folders it read first. If something had asked for them earlier, the registrar
  // would write to the real user's folders, so the test stops here.
  ASSERT_EQ(fs::path(g_get_user_data_dir()), data) << "XDG folders were read before the test";

  fs::create_directories(config);
  // The file already holds a comment, a handler for another scheme and an older handler for this
  // one, so the checks below can tell an edit from a rewrite.
  test::write_file(
      config / "mimeapps.list",
      "# the user's own\n[Default Applications]\nx-scheme-handler/https=browser.desktop\n"
      "x-scheme-handler/tandemo=old.desktop\n[Added Associations]\n"
      "x-scheme-handler/tandemo=old.desktop;\n");
  // Three bytes are enough because the icons are copied without being decoded. The name `32`
  // becomes the folder `32x32`.
  const unsigned char png[] = {1, 2, 3};
  const EmbeddedFile icons[] = {{"32", png}, {"128", png}};
  DesktopEntryRegistrar registrar("app.tandemo.helper", "Tandemo", "/opt/tandemo/helper", icons);
  ASSERT_TRUE(registrar.register_scheme("tandemo"));
  ASSERT_TRUE(registrar.register_scheme("tandemo"));  // every start, idempotent

  const std::string entry = read_file(data / "applications" / "app.tandemo.helper.desktop");
  EXPECT_NE(entry.find("Exec=\"/opt/tandemo/helper\" %u\n"), std::string::npos) << entry;
  EXPECT_NE(entry.find("MimeType=x-scheme-handler/tandemo;\n"), std::string::npos) << entry;
  EXPECT_NE(entry.find("Name=Tandemo\n"), std::string::npos) << entry;
  EXPECT_NE(entry.find("Icon=app.tandemo.helper\n"), std::string::npos) << entry;
  EXPECT_EQ(read_file(data / "icons/hicolor/32x32/apps/app.tandemo.helper.png").size(), 3u);
  EXPECT_TRUE(fs::exists(data / "icons/hicolor/128x128/apps/app.tandemo.helper.png"));

  const std::string mimeapps = read_file(config / "mimeapps.list");
  EXPECT_NE(mimeapps.find("# the user's own"), std::string::npos) << mimeapps;
  EXPECT_NE(mimeapps.find("x-scheme-handler/https=browser.desktop"), std::string::npos) << mimeapps;
  EXPECT_NE(mimeapps.find("x-scheme-handler/tandemo=app.tandemo.helper.desktop\n"),
            std::string::npos)
      << mimeapps;
  // The new handler is put in front of the old one. It must appear once although the scheme was
  // registered twice, since a second copy would break this match.
  EXPECT_NE(mimeapps.find("x-scheme-handler/tandemo=app.tandemo.helper.desktop;old.desktop;"),
            std::string::npos)
      << mimeapps;

  // A folder where the entry should go: the registration fails (and the program ignores it).
  fs::remove(data / "applications" / "app.tandemo.helper.desktop");
  // The entry file had to be removed first, because a folder cannot be created under the name of
  // an existing file.
  fs::create_directories(data / "applications" / "app.tandemo.helper.desktop");
  EXPECT_FALSE(registrar.register_scheme("tandemo"));
}

}  // namespace
}  // namespace tandemo_helper
