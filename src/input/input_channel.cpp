#include "input/input_channel.h"

namespace tandemo_helper {

bool InputChannel::send(InputItem item) {
  {
    std::lock_guard lock(mutex_);
    if (receiver_closed_ || senders_closed_)
      return false;
    queue_.push_back(std::move(item));
  }
  ready_.notify_one();
  return true;
}

InputChannel::Wait InputChannel::receive_batch(std::chrono::milliseconds timeout,
                                               std::vector<InputItem>& out) {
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
