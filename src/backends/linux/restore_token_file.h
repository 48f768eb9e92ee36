#pragma once

// The desktop portal's restore token for remote control, kept in the user's configuration folder
// between runs: with it, the desktop lets the next session's input in without asking again (the
// user's earlier answer stands). Whoever holds the token can start such a session as this user,
// so the file is readable by the user alone (mode 0600, replaced whole, never appended to).

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tandemo_helper {

inline constexpr const char* kRestoreTokenFileName = "remote-desktop-token";

// Whether `token` can be kept and passed back: the portals hand out short printable ASCII (a
// UUID on GNOME and KDE); anything else is no token of theirs.
bool plausible_restore_token(std::string_view token);

class RestoreTokenFile {
 public:
  // `path`: the file; nullopt where the configuration folder is unknown (nothing is kept).
  explicit RestoreTokenFile(std::optional<std::filesystem::path> path) : path_(std::move(path)) {}

  // The kept token; nullopt where none is kept or the file holds none that could be one.
  std::optional<std::string> load() const;
  // Replaces the kept token, creating the folder if needed. False where it could not be kept.
  bool store(std::string_view token) const;
  // Forgets the kept token.
  void drop() const;

 private:
  std::optional<std::filesystem::path> path_;
};

}  // namespace tandemo_helper
