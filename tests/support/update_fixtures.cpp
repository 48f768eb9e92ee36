/*
 * Encodes a file's raw bytes as base64; read_file() opens it in binary mode, so line endings are
 * not translated.
 */
#include "update_fixtures.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "update/base64.h"

namespace tandemo_helper::test {

std::string base64_of_file(const std::filesystem::path& path) {
  const std::string content = read_file(path);
  return base64_encode(reinterpret_cast<const uint8_t*>(content.data()), content.size());
}

}  // namespace tandemo_helper::test
