#pragma once

// One desktop question, once: the remote-desktop portal (version 2 and later) hands out a restore
// token for a session the user allowed when asked to keep the grant until the user revokes it;
// given back on the next session, the desktop lets its input in without asking again. The token
// is kept with the user's configuration (restore_token_file.h), replaced by each new one, and
// forgotten when the desktop does not take it, so that the next session asks again.
//
// Threads: workers start sessions, the input thread learns of input the desktop refuses, the UI
// thread asks whether a token is kept when it builds the consent prompt.

#include <gio/gio.h>

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "backends/linux/restore_token_file.h"

namespace tandemo_helper {

class PortalRestoreToken {
 public:
  explicit PortalRestoreToken(RestoreTokenFile file) : file_(std::move(file)) {}

  // Whether a token is kept for the next session. Reads the file the first time only.
  bool kept() const;
  // Adds to SelectDevices' options the request to keep this grant and the kept token, where the
  // portal's `version` knows them. Returns whether a token went with them.
  bool add_to_selection(GVariantBuilder* options, std::uint32_t version);
  // The results of a granted session's Start: the token they carry replaces the kept one; none
  // (the user chose not to keep the grant) leaves none kept.
  void take_from(GVariant* start_results);
  // The desktop did not take a session the kept token went with (it failed to start, or started
  // without letting the input in): the next one asks the user again.
  void forget();

 private:
  const std::optional<std::string>& cached() const;  // under mutex_

  mutable std::mutex mutex_;
  RestoreTokenFile file_;
  mutable std::optional<std::optional<std::string>> cache_;  // the file as last read or written
};

}  // namespace tandemo_helper
