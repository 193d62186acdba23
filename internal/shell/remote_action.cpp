// Reaching the running instance from a second process without becoming one:
// a plain D-Bus call to the instance's exported application, where a
// GApplication of our own would take the name and start a tray when none
// runs.
#include <gio/gio.h>

#include <string>

#include "internal/glib/gobject_ptr.h"
#include "internal/shell/shell.h"

namespace framehold::shell {
namespace {

// GApplication's object path for an id: "/" and the id with "." as "/"
// ("-" becomes "_").
std::string ObjectPath(const std::string& appId) {
  std::string path = "/" + appId;
  for (char& c : path) {
    if (c == '.') c = '/';
    if (c == '-') c = '_';
  }
  return path;
}

}  // namespace

common::Status ActivateRemote(const std::string& appId, const std::string& action) {
  glib::GErrorOut err;
  glib::GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, err.out()));
  if (!bus) return common::Fail("no session bus: " + err.Message(), std::string(kCodeNotRunning));
  // Asked first, so that a call to a name nobody owns cannot start one
  // through D-Bus activation.
  GVariant* owned = g_dbus_connection_call_sync(
      bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "NameHasOwner", g_variant_new("(s)", appId.c_str()), G_VARIANT_TYPE("(b)"),
      G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, err.out());
  if (owned == nullptr) return common::Fail("ask the session bus: " + err.Message());
  gboolean has = FALSE;
  g_variant_get(owned, "(b)", &has);
  g_variant_unref(owned);
  if (!has) return common::Fail("no running instance", std::string(kCodeNotRunning));

  GVariantBuilder parameter;
  g_variant_builder_init(&parameter, G_VARIANT_TYPE("av"));
  GVariantBuilder platform;
  g_variant_builder_init(&platform, G_VARIANT_TYPE_VARDICT);
  GVariant* reply = g_dbus_connection_call_sync(
      bus.get(), appId.c_str(), ObjectPath(appId).c_str(), "org.freedesktop.Application",
      "ActivateAction", g_variant_new("(sava{sv})", action.c_str(), &parameter, &platform), nullptr,
      G_DBUS_CALL_FLAGS_NO_AUTO_START, 10000, nullptr, err.out());
  if (reply == nullptr) return common::Fail(action + ": " + err.Message());
  g_variant_unref(reply);
  return {};
}

}  // namespace framehold::shell
