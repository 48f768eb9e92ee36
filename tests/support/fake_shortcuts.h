#pragma once

// Global shortcuts that always register (unless told to fail) and remember what they were asked.

#include <string>
#include <vector>

#include "platform/global_shortcut.h"

namespace tandemo_helper::testing {

class FakeShortcuts final : public GlobalShortcuts {
 public:
  FakeShortcuts() = default;
  // Each registration and unregistration is also written to `log`.
  explicit FakeShortcuts(std::vector<std::string>& log) : log_(&log) {}
  void log_to(std::vector<std::string>& log) { log_ = &log; }

  Result<void> register_shortcut(const Shortcut& shortcut) override {
    if (log_ != nullptr)
      log_->push_back("register shortcut");
    registered = true;
    registrations.push_back(shortcut);
    return fail ? Result<void>(make_error("taken")) : Result<void>();
  }
  Result<void> unregister_shortcut(const Shortcut&) override {
    if (log_ != nullptr)
      log_->push_back("unregister shortcut");
    registered = false;
    return {};
  }

  bool answered_later(const Shortcut&) const override { return registered && awaiting; }

  bool registered = false;
  bool fail = false;  // registering fails: another program holds the key
  // Registering succeeds, and the desktop's answer comes later (the test gives it through the
  // handler), as where the desktop asks the user first.
  bool awaiting = false;
  std::vector<Shortcut> registrations;

 private:
  std::vector<std::string>* log_ = nullptr;
};

}  // namespace tandemo_helper::testing
