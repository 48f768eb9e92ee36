#pragma once

// The unbounded many-producer, single-consumer channel between the command handler and the
// "remote-input" thread. An item is the text of one input message, or std::nullopt: the
// no-message value sent when control ends.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tandemo_helper {

using InputItem = std::optional<std::string>;

class InputChannel {
 public:
  enum class Wait { kItem, kTimeout, kClosed };

  // Never blocks. Returns false when the receiver is gone (the item is dropped).
  bool send(InputItem item);
  // Waits up to `timeout` for the first item, then takes everything else already waiting.
  Wait receive_batch(std::chrono::milliseconds timeout, std::vector<InputItem>& out);
  // Marks the receiving end gone; later sends report false.
  void close_receiver();
  // Marks the sending side finished: later sends report false, items already waiting are still
  // received, and after them receive_batch reports kClosed.
  void close();

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<InputItem> queue_;
  bool receiver_closed_ = false;
  bool senders_closed_ = false;
};

// The sending end as AppState holds it: cheap to copy, usable from any thread.
class InputSender {
 public:
  InputSender() = default;
  explicit InputSender(std::shared_ptr<InputChannel> channel) : channel_(std::move(channel)) {}
  bool send(InputItem item) const { return channel_ && channel_->send(std::move(item)); }

 private:
  std::shared_ptr<InputChannel> channel_;
};

}  // namespace tandemo_helper
