#pragma once

// Temporary folders and whole-file reads and writes for tests.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tandemo_helper::test {

// A fresh folder under the system temporary folder, removed with the object.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::string& bytes);
std::vector<uint8_t> to_bytes(const std::string& text);

}  // namespace tandemo_helper::test
