#pragma once

// Owning references to GLib objects, so that no reference is released by hand.

#include <glib-object.h>

#include <memory>
#include <utility>

#include "base/handle.h"

namespace tandemo_helper {

// One strong reference to a GObject (copying adds a reference, destruction drops it).
template <typename T>
class GObjectPtr {
 public:
  GObjectPtr() = default;
  // Takes over a reference the caller already owns (a "transfer full" return value).
  static GObjectPtr adopt(T* object) { return GObjectPtr(object); }
  // Adds a reference of our own; sinks a floating one.
  static GObjectPtr retain(T* object) {
    if (object != nullptr)
      g_object_ref_sink(G_OBJECT(object));
    return GObjectPtr(object);
  }

  GObjectPtr(const GObjectPtr& other) : object_(other.object_) {
    if (object_ != nullptr)
      g_object_ref(G_OBJECT(object_));
  }
  GObjectPtr(GObjectPtr&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  GObjectPtr& operator=(GObjectPtr other) noexcept {
    std::swap(object_, other.object_);
    return *this;
  }
  ~GObjectPtr() { reset(); }

  void reset() {
    if (T* object = std::exchange(object_, nullptr))
      g_object_unref(G_OBJECT(object));
  }
  T* get() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }

 private:
  explicit GObjectPtr(T* object) : object_(object) {}
  T* object_ = nullptr;
};

// A string the caller must g_free.
using GCharPtr = Handle<char, g_free>;
using GErrorPtr = Handle<GError, g_error_free>;
using GBytesPtr = Handle<GBytes, g_bytes_unref>;

}  // namespace tandemo_helper
