#include "backends/windows/known_folder_paths.h"

// shlobj.h builds on the types of windows.h, so the order matters.
#include <windows.h>

#include <knownfolders.h>
#include <shlobj.h>

#include "backends/windows/module_path.h"

namespace tandemo_helper {
namespace {

std::optional<std::filesystem::path> known_folder(const KNOWNFOLDERID& id) {
  PWSTR path = nullptr;
  const HRESULT result = SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &path);
  std::optional<std::filesystem::path> folder;
  if (SUCCEEDED(result) && path && *path)
    folder = std::filesystem::path(path);
  // Freed whether or not the call succeeded, as the call asks.
  CoTaskMemFree(path);
  return folder;
}

}  // namespace

std::optional<std::filesystem::path> KnownFolderPaths::config_dir() const {
  auto base = known_folder(FOLDERID_RoamingAppData);
  if (!base)
    return std::nullopt;
  return *base / app_identifier_;
}

std::optional<std::filesystem::path> KnownFolderPaths::log_dir() const {
  auto base = known_folder(FOLDERID_LocalAppData);
  if (!base)
    return std::nullopt;
  return *base / app_identifier_ / "logs";
}

std::optional<std::filesystem::path> KnownFolderPaths::executable() const {
  std::wstring path = running_executable_path();
  if (path.empty())
    return std::nullopt;
  return std::filesystem::path(std::move(path));
}

}  // namespace tandemo_helper
