#pragma once

#include <mutex>
#include <utility>

namespace tandemo_helper {

// A value with its own lock. Callers copy what they need out of `lock` and release it before
// calling anything else, so no two locks are ever held together and none across a wait.
template <typename T>
class Guarded {
 public:
  Guarded() = default;
  explicit Guarded(T value) : value_(std::move(value)) {}

  template <typename Fn>
  decltype(auto) lock(Fn&& fn) {
    std::lock_guard guard(mutex_);
    return std::forward<Fn>(fn)(value_);
  }

  T get() const {
    std::lock_guard guard(mutex_);
    return value_;
  }

  void set(T value) {
    std::lock_guard guard(mutex_);
    value_ = std::move(value);
  }

  // Moves the value out, leaving a default-constructed one (an empty slot for optionals).
  T take() {
    std::lock_guard guard(mutex_);
    return std::exchange(value_, T{});
  }

 private:
  mutable std::mutex mutex_;
  T value_{};
};

}  // namespace tandemo_helper
