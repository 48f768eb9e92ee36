#pragma once

// One owning handle for every C resource the program holds (GLib memory, WebKit scripts and
// replies, X11 data, cairo regions, libcurl and libzip handles): a unique_ptr whose deleter is the
// library's own release function, so that no release is written by hand and no one-off deleter type
// is needed.

#include <memory>

namespace tandemo_helper {

template <auto Release>
struct ReleaseWith {
  template <typename T>
  void operator()(T* resource) const {
    if (resource != nullptr)
      Release(resource);
  }
};

template <typename T, auto Release>
using Handle = std::unique_ptr<T, ReleaseWith<Release>>;

}  // namespace tandemo_helper
