#include "backends/linux/own_environment.h"

#include <cstdlib>

namespace tandemo_helper {
namespace {

constexpr const char* kRendererVariable = "WEBKIT_DISABLE_DMABUF_RENDERER";
// The entry as it stands in the environment once set.
constexpr std::string_view kRendererEntry = "WEBKIT_DISABLE_DMABUF_RENDERER=1";

bool renderer_added = false;

}  // namespace

void set_own_environment() {
  if (std::getenv(kRendererVariable) != nullptr)
    return;
  renderer_added = ::setenv(kRendererVariable, "1", 1) == 0;
}

std::vector<const char*> own_variables() {
  std::vector<const char*> names;
  if (renderer_added)
    names.push_back(kRendererVariable);
  return names;
}

bool is_own_environment_entry(std::string_view entry) {
  return renderer_added && entry == kRendererEntry;
}

void clear_own_environment() {
  for (const char* name : own_variables())
    ::unsetenv(name);
  renderer_added = false;
}

}  // namespace tandemo_helper
