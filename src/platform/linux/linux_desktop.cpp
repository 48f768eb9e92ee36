#include "platform/linux/linux_desktop.h"

#include "platform/linux/input/xtest_synthesizer.h"
#include "platform/linux/x11_global_shortcuts.h"

namespace tandemo_helper {

std::unique_ptr<Synthesizer> LinuxDesktop::make_synthesizer() {
  return std::make_unique<XTestSynthesizer>();
}

std::unique_ptr<GlobalShortcuts> LinuxDesktop::make_global_shortcuts(ShortcutHandler handler) {
  return std::make_unique<X11GlobalShortcuts>(std::move(handler));
}

}  // namespace tandemo_helper
