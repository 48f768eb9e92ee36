#include "backends/linux/portal_eis.h"

#include <gio/gunixfdlist.h>

#include "backends/linux/gobject_ptr.h"
#include "backends/linux/gvariant_ptr.h"
#include "backends/linux/portal_request.h"

namespace tandemo_helper {
namespace {

constexpr int kCallTimeoutMs = 5'000;

}  // namespace

std::uint32_t remote_desktop_version(GDBusConnection* bus, const std::string& owner) {
  GVariantPtr reply(g_dbus_connection_call_sync(
      bus, owner.c_str(), kPortalPath, "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", kPortalRemoteDesktop, "version"), G_VARIANT_TYPE("(v)"),
      G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs, nullptr, nullptr));
  if (!reply)
    return 0;
  GVariant* value = nullptr;
  g_variant_get(reply.get(), "(v)", &value);
  GVariantPtr version(value);
  return g_variant_is_of_type(value, G_VARIANT_TYPE_UINT32) ? g_variant_get_uint32(value) : 0;
}

Result<int> connect_to_eis(GDBusConnection* bus, const std::string& owner,
                           const std::string& session) {
  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
  GUnixFDList* raw_fds = nullptr;
  GError* raw_error = nullptr;
  GVariantPtr reply(g_dbus_connection_call_with_unix_fd_list_sync(
      bus, owner.c_str(), kPortalPath, kPortalRemoteDesktop, "ConnectToEIS",
      g_variant_new("(oa{sv})", session.c_str(), &options), G_VARIANT_TYPE("(h)"),
      G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs, nullptr, &raw_fds, nullptr, &raw_error));
  GErrorPtr error(raw_error);
  GObjectPtr<GUnixFDList> fds = GObjectPtr<GUnixFDList>::adopt(raw_fds);
  if (!reply)
    return make_error(std::string("ConnectToEIS: ") + (error ? error->message : "no answer"));
  gint32 index = -1;
  g_variant_get(reply.get(), "(h)", &index);
  if (!fds || index < 0 || index >= g_unix_fd_list_get_length(fds.get()))
    return make_error("ConnectToEIS: no socket in the answer");
  const int fd = g_unix_fd_list_get(fds.get(), index, nullptr);
  if (fd < 0)
    return make_error("ConnectToEIS: the socket could not be taken");
  return fd;
}

}  // namespace tandemo_helper
