#pragma once

// A one-time reply channel: one side waits for a value, the other sends it once. When the
// sending side is dropped without sending, the waiter learns that no answer will come.

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

namespace tandemo_helper {

template <typename T>
class OneShot {
  struct Shared {
    std::mutex mutex;
    std::condition_variable cv;
    std::optional<T> value;
    bool sender_dropped = false;
  };

 public:
  class Sender {
   public:
    explicit Sender(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
    Sender(const Sender&) = delete;
    Sender& operator=(const Sender&) = delete;
    ~Sender() {
      {
        std::lock_guard lock(shared_->mutex);
        shared_->sender_dropped = true;
      }
      shared_->cv.notify_all();
    }
    void send(T value) {
      {
        std::lock_guard lock(shared_->mutex);
        if (!shared_->value)
          shared_->value = std::move(value);
      }
      shared_->cv.notify_all();
    }

   private:
    std::shared_ptr<Shared> shared_;
  };

  class Receiver {
   public:
    explicit Receiver(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
    // The value, or nullopt when the sender was dropped unanswered.
    std::optional<T> wait() {
      std::unique_lock lock(shared_->mutex);
      shared_->cv.wait(lock, [&] { return shared_->value.has_value() || shared_->sender_dropped; });
      return shared_->value;
    }
    // The value, or nullopt when the sender was dropped unanswered or the time ran out.
    std::optional<T> wait_for(std::chrono::milliseconds timeout) {
      std::unique_lock lock(shared_->mutex);
      shared_->cv.wait_for(lock, timeout,
                           [&] { return shared_->value.has_value() || shared_->sender_dropped; });
      return shared_->value;
    }

   private:
    std::shared_ptr<Shared> shared_;
  };

  static std::pair<std::unique_ptr<Sender>, Receiver> make() {
    auto shared = std::make_shared<Shared>();
    return {std::make_unique<Sender>(shared), Receiver(shared)};
  }
};

}  // namespace tandemo_helper
