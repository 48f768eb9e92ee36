#include "backends/windows/registry_scheme_registrar.h"

#include <windows.h>

#include <string>

#include "backends/windows/module_path.h"
#include "backends/windows/wide_text.h"
#include "backends/windows/win32_error.h"

namespace tandemo_helper {
namespace {

// Creates the key when missing (opened for reading and writing) and writes one REG_SZ value;
// an empty name is the key's default value.
Result<void> write_value(const std::wstring& key_path, const wchar_t* name,
                         const std::wstring& data) {
  HKEY key = nullptr;
  LSTATUS status = RegCreateKeyExW(HKEY_CURRENT_USER, key_path.c_str(), 0, nullptr, 0,
                                   KEY_READ | KEY_WRITE, nullptr, &key, nullptr);
  if (status != ERROR_SUCCESS)
    return make_error("cannot open HKCU\\" + from_wide(key_path) + ": " +
                      win32_error_text(static_cast<std::uint32_t>(status)));
  const DWORD bytes = static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t));
  status = RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()), bytes);
  RegCloseKey(key);
  if (status != ERROR_SUCCESS)
    return make_error("cannot write HKCU\\" + from_wide(key_path) + ": " +
                      win32_error_text(static_cast<std::uint32_t>(status)));
  return {};
}

}  // namespace

Result<void> RegistrySchemeRegistrar::register_scheme(std::string_view scheme) {
  const std::wstring executable = running_executable_path();
  if (executable.empty())
    return make_error("cannot find the running executable: " + last_error_text());
  const std::wstring root = L"Software\\Classes\\" + to_wide(scheme);
  const std::wstring description = L"URL:" + to_wide(app_identifier_) + L" protocol";
  const struct {
    std::wstring key;
    const wchar_t* name;
    std::wstring data;
  } values[] = {
      {root, nullptr, description},
      {root, L"URL Protocol", L""},
      {root + L"\\DefaultIcon", nullptr, executable + L",0"},
      {root + L"\\shell\\open\\command", nullptr, L"\"" + executable + L"\" \"%1\""},
  };
  // In order; the first failure ends the registration.
  for (const auto& value : values) {
    if (auto written = write_value(value.key, value.name, value.data); !written.ok())
      return written;
  }
  return {};
}

}  // namespace tandemo_helper
