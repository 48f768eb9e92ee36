#pragma once

// The "remote-input" thread: the one place that turns input messages into real input. It keeps
// its own record of the keys and buttons it pressed so that it only ever releases those, and so
// that nothing stays pressed after control ends or the controller falls silent.

#include <chrono>
#include <memory>
#include <thread>

#include "base/result.h"
#include "input/input_channel.h"
#include "input/input_message.h"
#include "platform/synthesizer.h"
#include "platform/threads.h"

namespace tandemo_helper {

// After this long without any item, whatever the thread holds is released.
inline constexpr std::chrono::milliseconds kInputSilenceLimit{6000};

// Runs until the channel is closed. `silence_limit` is only shortened by tests.
void run_input_loop(InputChannel& channel, Synthesizer& synthesizer,
                    std::chrono::milliseconds silence_limit = kInputSilenceLimit);

// Starts the loop on a thread named "remote-input" that owns the channel's receiving end and the
// synthesiser. Error "input thread" when the thread cannot be created.
Result<std::thread> start_input_thread(std::shared_ptr<InputChannel> channel,
                                       std::unique_ptr<Synthesizer> synthesizer,
                                       ThreadSupport& threads);

}  // namespace tandemo_helper
