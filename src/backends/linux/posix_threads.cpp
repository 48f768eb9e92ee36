#include "backends/linux/posix_threads.h"

#include <pthread.h>

#include <string>

namespace tandemo_helper {

void PosixThreads::set_name(std::thread& thread, std::string_view name) {
  // The kernel keeps 15 bytes and a terminator; longer names are refused outright.
  const std::string kept(name.substr(0, 15));
  pthread_setname_np(thread.native_handle(), kept.c_str());
}

Result<void> PosixThreads::run_with_stack_size(std::size_t stack_size, std::function<void()> body) {
  // std::thread cannot choose its stack size, so this is a pthread of its own.
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0)
    return make_error("cannot prepare thread attributes");
  pthread_t thread;
  const bool started = pthread_attr_setstacksize(&attributes, stack_size) == 0 &&
                       pthread_create(
                           &thread, &attributes,
                           [](void* arg) -> void* {
                             (*static_cast<std::function<void()>*>(arg))();
                             return nullptr;
                           },
                           &body) == 0;
  pthread_attr_destroy(&attributes);
  if (!started)
    return make_error("cannot start thread");
  pthread_join(thread, nullptr);
  return {};
}

}  // namespace tandemo_helper
