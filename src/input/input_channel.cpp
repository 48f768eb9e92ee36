#include "input/input_channel.h"

namespace tandemo_helper {

bool InputChannel::send(std::string message, InputGeneration admitted) {
  {
    std::lock_guard lock(mutex_);
    if (receiver_closed_ || senders_closed_ || admitted != generation() ||
        queue_.size() >= kCapacity) {
      return false;
    }
    queue_.push_back({std::move(message), admitted});
  }
  ready_.notify_one();
  return true;
}

bool InputChannel::end_control() {
  {
    std::lock_guard lock(mutex_);
    if (receiver_closed_ || senders_closed_)
      return false;
    const InputGeneration next = generation() + 1;
    generation_.store(next, std::memory_order_release);
    queue_.clear();
    queue_.push_back({std::nullopt, next});
  }
  ready_.notify_one();
  return true;
}

InputChannel::Wait InputChannel::receive_batch(std::chrono::milliseconds timeout,
                                               std::vector<QueuedInput>& out) {
  std::unique_lock lock(mutex_);
  if (!ready_.wait_for(lock, timeout,
                       [&] { return !queue_.empty() || receiver_closed_ || senders_closed_; })) {
    return Wait::kTimeout;
  }
  if (queue_.empty())
    return Wait::kClosed;
  while (!queue_.empty()) {
    out.push_back(std::move(queue_.front()));
    queue_.pop_front();
  }
  return Wait::kItem;
}

void InputChannel::close() {
  {
    std::lock_guard lock(mutex_);
    senders_closed_ = true;
  }
  ready_.notify_all();
}

void InputChannel::close_receiver() {
  {
    std::lock_guard lock(mutex_);
    receiver_closed_ = true;
    queue_.clear();
  }
  ready_.notify_all();
}

}  // namespace tandemo_helper
