#include "bridge/bridge_script.h"

#include <span>

#include "base/embedded_file.h"

namespace tandemo_helper {
namespace generated {
std::span<const EmbeddedFile> bridge_files();
}

std::string_view bridge_script() {
  static const std::string_view script = [] {
    auto bytes = generated::bridge_files().front().bytes;
    return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }();
  return script;
}

}  // namespace tandemo_helper
