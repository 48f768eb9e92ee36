#include "backends/linux/own_environment.h"

#include <cstdlib>

namespace tandemo_helper {
namespace {

constexpr std::string_view kRendererVariable = "WEBKIT_DISABLE_DMABUF_RENDERER";
constexpr std::string_view kRendererValue = "1";

bool renderer_added = false;

}  // namespace

void set_own_environment() {
  if (std::getenv(kRendererVariable.data()) != nullptr)
    return;
  renderer_added = ::setenv(kRendererVariable.data(), kRendererValue.data(), 0) == 0;
}

std::vector<const char*> own_variables() {
  std::vector<const char*> names;
  if (renderer_added)
    names.push_back(kRendererVariable.data());
  return names;
}

bool is_own_environment_entry(std::string_view entry) {
  return renderer_added && entry.size() == kRendererVariable.size() + 1 + kRendererValue.size() &&
         entry.starts_with(kRendererVariable) && entry[kRendererVariable.size()] == '=' &&
         entry.ends_with(kRendererValue);
}

void clear_own_environment() {
  for (const char* name : own_variables())
    ::unsetenv(name);
  renderer_added = false;
}

}  // namespace tandemo_helper
