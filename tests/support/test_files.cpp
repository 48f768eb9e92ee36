/*
 * Gives tests folders of their own and byte-exact reads and writes of whole files. TempDir claims
 * a new folder on construction and deletes it with its contents on destruction. A folder that
 * cannot be made or a write seen to fail throws, whereas read_file() returns an empty string for a
 * file it cannot open.
 */
#include "test_files.h"

#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace tandemo_helper::test {

TempDir::TempDir() {
  // create_directory reports whether it made the folder, so a name another process took first
  // is never shared; only the owner may enter it.
  std::random_device random;
  const auto base = std::filesystem::temp_directory_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    auto candidate = base / ("tandemo-test-" + std::to_string(random()));
    if (std::filesystem::create_directory(candidate)) {
      std::filesystem::permissions(candidate, std::filesystem::perms::owner_all);
      path_ = std::move(candidate);
      return;
    }
  }
  throw std::runtime_error("cannot make a temporary folder");
}

TempDir::~TempDir() {
  std::error_code ignored;
  // A test may have taken access away from the folder, which would keep remove_all from emptying
  // it. The error_code overloads keep filesystem errors from escaping the destructor.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path_, ignored);
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

void write_file(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  if (!out)
    throw std::runtime_error("cannot write " + path.string());
}

std::vector<uint8_t> to_bytes(const std::string& text) {
  return {text.begin(), text.end()};
}

}  // namespace tandemo_helper::test
