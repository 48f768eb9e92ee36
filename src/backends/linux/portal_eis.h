#pragma once

// The remote-desktop portal's libei route (RemoteDesktop version 2): a started session hands the
// program a socket to the compositor's emulated-input server, through which its input then goes
// instead of one D-Bus call per event.

#include <gio/gio.h>

#include <cstdint>
#include <string>

#include "base/result.h"

namespace tandemo_helper {

// The version of the RemoteDesktop interface the portal process `owner` offers; 0 where unknown.
std::uint32_t remote_desktop_version(GDBusConnection* bus, const std::string& owner);

// ConnectToEIS on the started session `session` of the portal process `owner`: the socket, which
// the caller then owns.
Result<int> connect_to_eis(GDBusConnection* bus, const std::string& owner,
                           const std::string& session);

}  // namespace tandemo_helper
