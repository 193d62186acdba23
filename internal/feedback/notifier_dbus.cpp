/*
 * Sends desktop notifications as D-Bus calls over a session bus connection of its own. A call
 * first drops a closed connection and connects again if there is none, then gathers hints, an
 * optional thumbnail and cleaned text, and waits for the server's reply. Connecting also asks what
 * the server supports, and that list decides whether an image is attached and whether the body is
 * escaped. The connection and the list have no lock, so calls must not overlap.
 */
#include "internal/feedback/notifier_dbus.h"

#include <gio/gio.h>

#include <algorithm>
#include <string>
#include <vector>

#include "internal/common/text.h"
#include "internal/feedback/thumbnail.h"
#include "internal/glib/gobject_ptr.h"

namespace framehold::feedback {
namespace {

// Serves both as the bus name to call and as the interface of the methods.
constexpr const char* kName = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
// A server that has not answered by then is not going to be of use to a
// player mid-game; the next notification tries again.
constexpr int kCallTimeoutMs = 3000;

using Connection = glib::GObjectPtr<GDBusConnection>;
using glib::GErrorPtr;
using Variant = glib::GVariantPtr;

// Takes ownership of raw and frees it once its message is copied; a null error gives a fixed text.
common::Error FromGError(GError* raw) {
  GErrorPtr e(raw);
  return common::Error(e ? std::string(e->message) : std::string("unknown D-Bus error"));
}

class Dbus final : public Notifier {
 public:
  common::Result<std::uint32_t> Notify(const Notice& n) override {
    if (conn_ && g_dbus_connection_is_closed(conn_.get())) conn_.reset();
    // Connecting comes before the hints are begun, so a failed attempt returns with no half-filled
    // builder to clear.
    if (!conn_) {
      if (auto made = Connect(); !made) return std::unexpected(made.error());
    }
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&hints, "{sv}", "urgency",
                          g_variant_new_byte(static_cast<guchar>(n.urgency)));
    if (n.transient) g_variant_builder_add(&hints, "{sv}", "transient", g_variant_new_boolean(1));
    if (n.category != nullptr) {
      g_variant_builder_add(&hints, "{sv}", "category", g_variant_new_string(n.category));
    }
    g_variant_builder_add(&hints, "{sv}", "desktop-entry",
                          g_variant_new_string("org.framehold.Framehold"));
    if (n.shot && Has("icon-static")) {
      if (auto t = MakeThumbnail(*n.shot)) {
        // The array copies the pixels, so the thumbnail may go out of scope before the call is
        // made.
        GVariant* data = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, t->rgb.data(),
                                                   t->rgb.size(), sizeof(std::uint8_t));
        // Width, height and bytes per row, then no alpha, 8 bits a sample and 3 channels, which
        // must match the packed RGB that MakeThumbnail returns.
        g_variant_builder_add(
            &hints, "{sv}", "image-data",
            g_variant_new("(iiibii@ay)", t->width, t->height, t->rowstride, FALSE, 8, 3, data));
      }
    }
    // A game's name or an error text with bytes that are not UTF-8 would
    // make the call fail.
    const std::string summary = common::ValidUtf8(n.summary);
    const std::string plain = common::ValidUtf8(n.body);
    // GNOME Shell keeps only XML's five entities in a body and escapes
    // every other '&' (so "&#39;" would show as written).
    const std::string body = Has("body-markup") ? common::EscapeXml(plain) : plain;
    // Building the tuple consumes the hints builder, and the call then takes the floating args, so
    // neither is freed here. The null stands for an empty list of actions, and -1 leaves the
    // display time to the server.
    GVariant* args =
        g_variant_new("(susssasa{sv}i)", "Framehold", n.replaces, "org.framehold.Framehold",
                      summary.c_str(), body.c_str(), nullptr, &hints, -1);
    GError* err = nullptr;
    Variant reply(g_dbus_connection_call_sync(conn_.get(), kName, kPath, kName, "Notify", args,
                                              G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE,
                                              kCallTimeoutMs, nullptr, &err));
    if (!reply) return std::unexpected(FromGError(err));
    guint32 id = 0;
    g_variant_get(reply.get(), "(u)", &id);
    return id;
  }

 private:
  common::Status Connect() {
    GError* err = nullptr;
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &err);
    if (address == nullptr) return std::unexpected(FromGError(err));
    Connection c(g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &err));
    g_free(address);
    if (!c) return std::unexpected(FromGError(err));
    g_dbus_connection_set_exit_on_close(c.get(), FALSE);
    Variant caps(g_dbus_connection_call_sync(
        c.get(), kName, kPath, kName, "GetCapabilities", nullptr, G_VARIANT_TYPE("(as)"),
        G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &err));
    if (!caps) return std::unexpected(FromGError(err));
    caps_.clear();
    GVariantIter* it = nullptr;
    const gchar* cap = nullptr;
    g_variant_get(caps.get(), "(as)", &it);
    while (g_variant_iter_next(it, "&s", &cap)) caps_.emplace_back(cap);
    g_variant_iter_free(it);
    // The connection is kept only once the capabilities have been read, so a failure on the way
    // leaves conn_ null and the next notification starts over.
    conn_ = std::move(c);
    return {};
  }

  bool Has(std::string_view cap) const {
    return std::find(caps_.begin(), caps_.end(), cap) != caps_.end();
  }

  Connection conn_;
  std::vector<std::string> caps_;
};

}  // namespace

std::shared_ptr<Notifier> DBusNotifier() { return std::make_shared<Dbus>(); }

}  // namespace framehold::feedback
