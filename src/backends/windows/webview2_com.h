#pragma once

// The little COM that WebView2's C++ interface asks of its callers: an owning reference, and
// handler objects made from lambdas (what WRL's Callback gives MSVC users; mingw has no WRL).

#include <windows.h>

#include <atomic>
#include <functional>
#include <string>
#include <utility>

namespace tandemo_helper {

// One counted reference to a COM object.
template <typename T>
class ComRef {
 public:
  ComRef() = default;
  ComRef(const ComRef& other) : object_(other.object_) {
    if (object_)
      object_->AddRef();
  }
  ComRef(ComRef&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  ComRef& operator=(ComRef other) noexcept {
    std::swap(object_, other.object_);
    return *this;
  }
  ~ComRef() { reset(); }

  // Takes a reference the caller already owns (an out parameter filled by the API).
  static ComRef adopt(T* object) {
    ComRef ref;
    ref.object_ = object;
    return ref;
  }
  // Adds a reference of its own (an argument the API lends for the call).
  static ComRef retain(T* object) {
    if (object)
      object->AddRef();
    return adopt(object);
  }

  void reset() {
    if (T* object = std::exchange(object_, nullptr))
      object->Release();
  }
  T* get() const { return object_; }
  T* operator->() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }
  // For out parameters: releases what it held.
  T** put() {
    reset();
    return &object_;
  }
  // The same object through another of its interfaces; empty when it has none.
  template <typename U>
  ComRef<U> query(const IID& iid) const {
    ComRef<U> other;
    if (object_)
      object_->QueryInterface(iid, reinterpret_cast<void**>(other.put()));
    return other;
  }

 private:
  T* object_ = nullptr;
};

// A handler interface of WebView2 (one Invoke method) implemented by a std::function.
template <typename Interface, typename Invoke = decltype(&Interface::Invoke)>
class ComHandler;

// COM objects end through Release(), never through a pointer to their interface, which is why
// the interfaces have no virtual destructor.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
template <typename Interface, typename... Args>
class ComHandler<Interface, HRESULT (STDMETHODCALLTYPE Interface::*)(Args...)> final
    : public Interface {
 public:
  using Function = std::function<HRESULT(Args...)>;

  // A new handler holding one reference, which the returned ComRef owns.
  static ComRef<Interface> make(const IID& iid, Function function) {
    return ComRef<Interface>::adopt(new ComHandler(iid, std::move(function)));
  }

  HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return function_(args...); }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (object == nullptr)
      return E_POINTER;
    if (IsEqualIID(iid, iid_) || IsEqualIID(iid, IID_IUnknown)) {
      *object = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    if (left == 0)
      delete this;
    return left;
  }

 private:
  ComHandler(const IID& iid, Function function) : iid_(iid), function_(std::move(function)) {}
  virtual ~ComHandler() = default;

  const IID iid_;
  Function function_;
  std::atomic<ULONG> references_{1};
};
#pragma GCC diagnostic pop

// Makes a handler for `Interface` (whose IID is `iid`) from a callable.
template <typename Interface, typename Function>
ComRef<Interface> com_handler(const IID& iid, Function&& function) {
  return ComHandler<Interface>::make(iid, std::forward<Function>(function));
}

// A string the API allocated with CoTaskMemAlloc, as UTF-16, freed here.
inline std::wstring take_co_string(LPWSTR text) {
  std::wstring copy = text == nullptr ? std::wstring() : std::wstring(text);
  CoTaskMemFree(text);
  return copy;
}

}  // namespace tandemo_helper
