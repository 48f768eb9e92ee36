#include "platform/linux/linux_desktop.h"

#include "platform/linux/input/xtest_synthesizer.h"

namespace tandemo_helper {

std::unique_ptr<Synthesizer> LinuxDesktop::make_synthesizer() {
  return std::make_unique<XTestSynthesizer>();
}

}  // namespace tandemo_helper
