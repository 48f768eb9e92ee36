#pragma once

#include <span>

#include "base/embedded_file.h"

namespace tandemo_helper::generated {

// The development service's pages, compiled in at build time (keys are file names).
std::span<const EmbeddedFile> dev_service_pages();

}  // namespace tandemo_helper::generated
