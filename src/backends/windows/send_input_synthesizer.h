#pragma once

#include <memory>

#include "platform/synthesizer.h"

namespace tandemo_helper {

// Input through SendInput: absolute moves over the primary display (its size from
// GetSystemMetrics), buttons, both wheels, keys by virtual-key code and text as Unicode key
// events. Each call sends its events at once, so flush has nothing left to do. Every event is
// marked with the extra information 100, and what is still pressed when the synthesiser is
// destroyed is released then.
std::unique_ptr<Synthesizer> make_send_input_synthesizer();

}  // namespace tandemo_helper
