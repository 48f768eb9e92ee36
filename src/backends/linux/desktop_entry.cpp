#include "backends/linux/desktop_entry.h"

#include <glib.h>

#include <fstream>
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

Result<void> make_default_handler(const std::string& mime_type, const std::string& desktop_id) {
  const std::filesystem::path path =
      std::filesystem::path(g_get_user_config_dir()) / "mimeapps.list";
  GKeyFilePtr file(g_key_file_new());
  GError* raw = nullptr;
  if (!g_key_file_load_from_file(file.get(), path.c_str(), G_KEY_FILE_KEEP_COMMENTS, &raw)) {
    GErrorPtr owned(raw);
    // A missing file is started afresh; an unreadable one is left alone rather than replaced.
    if (!g_error_matches(owned.get(), G_FILE_ERROR, G_FILE_ERROR_NOENT))
      return make_error(owned->message);
  }
  g_key_file_set_string(file.get(), "Default Applications", mime_type.c_str(), desktop_id.c_str());
  prepend_to_list(file.get(), "Added Associations", mime_type.c_str(), desktop_id.c_str());
  gsize length = 0;
  GCharPtr text(g_key_file_to_data(file.get(), &length, nullptr));
  return write_file(path, std::string_view(text.get(), length));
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

Result<void> DesktopEntryRegistrar::register_scheme(std::string_view scheme) {
  if (executable_.empty())
    return make_error("the program's own path is unknown");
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
