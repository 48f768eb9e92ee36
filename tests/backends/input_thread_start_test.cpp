// The "remote-input" thread started on the operating system's threads, its name read back the
// system's way.
#include <gtest/gtest.h>

#include <memory>

#include "input/input_thread.h"
#include "native_threads.h"
#include "recording_synthesizer.h"

namespace tandemo_helper {
namespace {

TEST(InputThread, StartsANamedThreadThatEndsWithTheChannel) {
  auto channel = std::make_shared<InputChannel>();
  test::NativeThreads threads;
  auto thread = start_input_thread(channel, std::make_unique<RecordingSynthesizer>(), threads);
  ASSERT_TRUE(thread.ok());
  // The name is read while the channel is still open, because the thread ends once the channel
  // closes.
  EXPECT_EQ(test::native_thread_name(*thread), "remote-input");
  InputSender sender(channel);
  EXPECT_TRUE(sender.send(R"({"t":"release"})"));
  // Closing comes before joining: the thread waits on the channel, so `join` would otherwise not
  // return.
  channel->close();
  thread->join();
  EXPECT_FALSE(sender.send(R"({"t":"release"})"));
}

// A null synthesizer is reported as an error to the caller, not discovered later on the new
// thread.
TEST(InputThread, StartingWithoutASynthesizerFails) {
  test::NativeThreads threads;
  const auto thread = start_input_thread(std::make_shared<InputChannel>(), nullptr, threads);
  ASSERT_FALSE(thread.ok());
  EXPECT_EQ(thread.error().message, "input thread");
}

}  // namespace
}  // namespace tandemo_helper
