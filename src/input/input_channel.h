#pragma once

// The many-producer, single-consumer channel between the command handler and the "remote-input"
// thread. An item is the text of one input message, or std::nullopt: the no-message value that
// releases everything remote input holds.
//
// Control sessions are told apart by a generation number. A message is admitted under the
// generation that was current when its sender checked that control was on; when control ends
// the generation moves on, everything still waiting is dropped and the no-message value is
// queued, and the input thread checks before every action that the generation it was admitted
// under is still the current one. So nothing sent before the end is performed after it, however
// long the backlog was, and the end does not wait for the backlog to drain.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tandemo_helper {

using InputItem = std::optional<std::string>;
using InputGeneration = std::uint64_t;

struct QueuedInput {
  InputItem item;
  InputGeneration generation = 0;
};

class InputChannel {
 public:
  enum class Wait { kItem, kTimeout, kClosed };

  // At most this many items wait at a time; a message sent while the channel is full is dropped
  // (the newest goes, so what waits keeps its order). That is well beyond any burst a real
  // controller sends while the thread is busy (ten thousand moves in a row still all wait), and a
  // controller that far ahead of the desktop is flooding it: with messages of at most 300 bytes
  // the backlog stays within about six megabytes, and an end of control drops all of it at once.
  static constexpr std::size_t kCapacity = 16384;

  // The generation messages are admitted under now. Read it before checking that control is on.
  InputGeneration generation() const { return generation_.load(std::memory_order_acquire); }
  bool is_current(InputGeneration generation) const { return generation == this->generation(); }

  // Never blocks. Queues a message admitted under `admitted`; false (the message is dropped)
  // when that generation has ended, the channel is full, or either end is closed.
  bool send(std::string message, InputGeneration admitted);
  // A message admitted under the current generation.
  bool send(std::string message) { return send(std::move(message), generation()); }
  // Control ended: the generation moves on, the waiting items are dropped and the no-message
  // value is queued in their place. False when either end is closed.
  bool end_control();
  // Waits up to `timeout` for the first item, then takes everything else already waiting.
  Wait receive_batch(std::chrono::milliseconds timeout, std::vector<QueuedInput>& out);
  // Marks the receiving end gone; later sends report false.
  void close_receiver();
  // Marks the sending side finished: later sends report false, items already waiting are still
  // received, and after them receive_batch reports kClosed.
  void close();

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<QueuedInput> queue_;
  // Changed only under mutex_, so that a send either lands before an end (and is dropped by it)
  // or sees the end; read without it before every action.
  std::atomic<InputGeneration> generation_{0};
  bool receiver_closed_ = false;
  bool senders_closed_ = false;
};

// The sending end as AppState holds it: cheap to copy, usable from any thread.
class InputSender {
 public:
  InputSender() = default;
  explicit InputSender(std::shared_ptr<InputChannel> channel) : channel_(std::move(channel)) {}
  InputGeneration generation() const { return channel_ ? channel_->generation() : 0; }
  bool send(std::string message, InputGeneration admitted) const {
    return channel_ && channel_->send(std::move(message), admitted);
  }
  bool send(std::string message) const { return channel_ && channel_->send(std::move(message)); }
  bool end_control() const { return channel_ && channel_->end_control(); }

 private:
  std::shared_ptr<InputChannel> channel_;
};

}  // namespace tandemo_helper
