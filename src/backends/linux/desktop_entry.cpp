#include "backends/linux/desktop_entry.h"

#include <glib.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <system_error>
#include <utility>
#include <vector>

#include "backends/linux/gobject_ptr.h"
#include "base/utf8.h"

namespace tandemo_helper {
namespace {

using GKeyFilePtr = Handle<GKeyFile, g_key_file_unref>;
using GStrvPtr = Handle<gchar*, g_strfreev>;

Result<void> write_file(const std::filesystem::path& path, std::string_view contents) {
  std::error_code error;
  std::filesystem::create_directories(path.parent_path(), error);
  if (error)
    return make_error(path.parent_path().string() + ": " + error.message());
  // g_file_set_contents replaces the file atomically: a desktop that reads it meanwhile never
  // sees half of it.
  GError* raw = nullptr;
  if (!g_file_set_contents(path.c_str(), contents.data(), static_cast<gssize>(contents.size()),
                           &raw)) {
    GErrorPtr owned(raw);
    return make_error(owned ? owned->message : path.string());
  }
  return {};
}

// Puts `value` first in the ";"-separated list under `key`, once.
void prepend_to_list(GKeyFile* file, const char* group, const char* key, const char* value) {
  gsize length = 0;
  GStrvPtr old(g_key_file_get_string_list(file, group, key, &length, nullptr));
  std::vector<const gchar*> values{value};
  for (gsize i = 0; i < length; ++i) {
    if (g_strcmp0(old.get()[i], value) != 0)
      values.push_back(old.get()[i]);
  }
  g_key_file_set_string_list(file, group, key, values.data(), values.size());
}

std::filesystem::path mimeapps_path() {
  return std::filesystem::path(g_get_user_config_dir()) / "mimeapps.list";
}

// The user's default applications as they stand: a missing file is started afresh; an
// unreadable one is an error, so that it is left alone rather than replaced.
Result<GKeyFilePtr> load_mimeapps() {
  GKeyFilePtr file(g_key_file_new());
  GError* raw = nullptr;
  if (!g_key_file_load_from_file(file.get(), mimeapps_path().c_str(), G_KEY_FILE_KEEP_COMMENTS,
                                 &raw)) {
    GErrorPtr owned(raw);
    if (!g_error_matches(owned.get(), G_FILE_ERROR, G_FILE_ERROR_NOENT))
      return make_error(owned->message);
  }
  return file;
}

Result<void> save_mimeapps(GKeyFile* file) {
  gsize length = 0;
  GCharPtr text(g_key_file_to_data(file, &length, nullptr));
  return write_file(mimeapps_path(), std::string_view(text.get(), length));
}

Result<void> make_default_handler(const std::string& mime_type, const std::string& desktop_id) {
  Result<GKeyFilePtr> file = load_mimeapps();
  if (!file)
    return make_error(file.error().message);
  g_key_file_set_string(file->get(), "Default Applications", mime_type.c_str(), desktop_id.c_str());
  prepend_to_list(file->get(), "Added Associations", mime_type.c_str(), desktop_id.c_str());
  return save_mimeapps(file->get());
}

// The packaged entry names the default only where the user has not chosen one: a choice of
// another handler stays, and one already naming this program is left as it is.
Result<void> make_default_handler_unless_chosen(const std::string& mime_type,
                                                const std::string& desktop_id) {
  Result<GKeyFilePtr> file = load_mimeapps();
  if (!file)
    return make_error(file.error().message);
  GCharPtr chosen(
      g_key_file_get_string(file->get(), "Default Applications", mime_type.c_str(), nullptr));
  if (chosen && chosen.get()[0] != '\0')
    return {};
  g_key_file_set_string(file->get(), "Default Applications", mime_type.c_str(), desktop_id.c_str());
  return save_mimeapps(file->get());
}

std::optional<std::string> read_text(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file)
    return std::nullopt;
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// The program a desktop file's Exec line starts, as the desktop reads it.
std::optional<std::filesystem::path> entry_program(const std::filesystem::path& entry) {
  GKeyFilePtr file(g_key_file_new());
  if (!g_key_file_load_from_file(file.get(), entry.c_str(), G_KEY_FILE_NONE, nullptr))
    return std::nullopt;
  GCharPtr exec(g_key_file_get_string(file.get(), "Desktop Entry", "Exec", nullptr));
  if (!exec)
    return std::nullopt;
  gint argc = 0;
  gchar** argv = nullptr;
  if (!g_shell_parse_argv(exec.get(), &argc, &argv, nullptr))
    return std::nullopt;
  GStrvPtr owned(argv);
  std::string program = argv[0];
  for (size_t at = 0; (at = program.find("%%", at)) != std::string::npos; ++at)
    program.erase(at, 1);
  return std::filesystem::path(program);
}

bool same_file(const std::filesystem::path& a, const std::filesystem::path& b) {
  std::error_code error;
  return std::filesystem::equivalent(a, b, error) && !error;
}

}  // namespace

Result<std::string> desktop_exec_value(std::string_view executable) {
  if (!utf8_is_valid(executable))
    return make_error("the program's path is not UTF-8");
  std::string quoted = "\"";
  for (const char c : executable) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F)
      return make_error("the program's path holds a control character");
    // Inside double quotes these four need a backslash; then every backslash is doubled again
    // because the value as a whole is a desktop-file string.
    if (c == '"' || c == '`' || c == '$')
      quoted += "\\\\";
    else if (c == '\\')
      quoted += "\\\\\\";
    if (c == '%')
      quoted += '%';  // "%%" is a literal percent sign, not a field code
    quoted += c;
  }
  quoted += "\" %u";
  return quoted;
}

Result<std::string> desktop_entry_text(std::string_view name, std::string_view icon,
                                       std::string_view executable, std::string_view scheme) {
  Result<std::string> exec = desktop_exec_value(executable);
  if (!exec)
    return exec.error();
  std::string text = "[Desktop Entry]\n";
  text += "Type=Application\n";
  text += "Version=1.0\n";
  text += "Name=" + std::string(name) + "\n";
  text += "Icon=" + std::string(icon) + "\n";
  text += "Exec=" + *exec + "\n";
  text += "Terminal=false\n";
  text += "Categories=Network;Chat;\n";
  text += "MimeType=x-scheme-handler/" + std::string(scheme) + ";\n";
  text += "StartupWMClass=" + std::string(icon) + "\n";
  return text;
}

DesktopEntryRegistrar::DesktopEntryRegistrar(std::string app_id, std::string name,
                                             std::filesystem::path executable,
                                             std::span<const EmbeddedFile> icons)
    : app_id_(std::move(app_id)),
      name_(std::move(name)),
      executable_(std::move(executable)),
      icons_(icons) {}

bool DesktopEntryRegistrar::runs_from_packaged_entry() const {
  const std::string desktop_id = app_id_ + ".desktop";
  for (const gchar* const* dir = g_get_system_data_dirs(); *dir != nullptr; ++dir) {
    const std::filesystem::path entry = std::filesystem::path(*dir) / "applications" / desktop_id;
    std::optional<std::filesystem::path> program = entry_program(entry);
    if (program && same_file(*program, executable_))
      return true;
  }
  return false;
}

void DesktopEntryRegistrar::remove_stale_user_files(std::string_view scheme) const {
  const std::filesystem::path data(g_get_user_data_dir());
  std::error_code ignored;
  // Only what this program wrote goes: the entry exactly as it writes one for the program its
  // Exec line names, and icons with exactly the program's bytes. A file the user made or
  // changed stays.
  const std::filesystem::path entry = data / "applications" / (app_id_ + ".desktop");
  std::optional<std::string> text = read_text(entry);
  std::optional<std::filesystem::path> program = entry_program(entry);
  if (text && program) {
    Result<std::string> written = desktop_entry_text(name_, app_id_, program->string(), scheme);
    if (written && *written == *text)
      std::filesystem::remove(entry, ignored);
  }
  for (const EmbeddedFile& icon : icons_) {
    const std::string size(icon.key);
    const std::filesystem::path path =
        data / "icons" / "hicolor" / (size + "x" + size) / "apps" / (app_id_ + ".png");
    std::string_view bytes(reinterpret_cast<const char*>(icon.bytes.data()), icon.bytes.size());
    if (std::optional<std::string> found = read_text(path); found && *found == bytes)
      std::filesystem::remove(path, ignored);
  }
}

Result<void> DesktopEntryRegistrar::register_scheme(std::string_view scheme) {
  if (executable_.empty())
    return make_error("the program's own path is unknown");
  const std::string mime_type = "x-scheme-handler/" + std::string(scheme);
  // Installed from its package, the program is the packaged entry (its MimeType line makes it a
  // handler of the scheme): a user-level copy would shadow it and outlive the package.
  if (runs_from_packaged_entry()) {
    remove_stale_user_files(scheme);
    return make_default_handler_unless_chosen(mime_type, app_id_ + ".desktop");
  }
  const std::filesystem::path data(g_get_user_data_dir());
  for (const EmbeddedFile& icon : icons_) {
    const std::string size(icon.key);
    const std::filesystem::path path =
        data / "icons" / "hicolor" / (size + "x" + size) / "apps" / (app_id_ + ".png");
    std::string_view bytes(reinterpret_cast<const char*>(icon.bytes.data()), icon.bytes.size());
    if (Result<void> written = write_file(path, bytes); !written)
      return written;
  }
  Result<std::string> entry = desktop_entry_text(name_, app_id_, executable_.string(), scheme);
  if (!entry)
    return entry.error();
  const std::string desktop_id = app_id_ + ".desktop";
  if (Result<void> written = write_file(data / "applications" / desktop_id, *entry); !written)
    return written;
  return make_default_handler("x-scheme-handler/" + std::string(scheme), desktop_id);
}

}  // namespace tandemo_helper
