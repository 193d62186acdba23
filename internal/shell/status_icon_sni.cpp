// The tray icon as a StatusNotifierItem: the org.kde.StatusNotifierItem
// object at /StatusNotifierItem under the well-known name
// org.kde.StatusNotifierItem-<pid>-1, with its menu over
// com.canonical.dbusmenu at /MenuBar. ItemIsMenu is false: a click is
// Activate, which the host sends with the click's position.
#include <unistd.h>

#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "internal/glib/gobject_ptr.h"
#include "internal/shell/glyph.h"
#include "internal/shell/status_icon_backends.h"

namespace framehold::shell::icon {

namespace {

// callWatcher sends the watcher only a bus name, so a host has to look for the object at this
// fixed path.
constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kMenuPath = "/MenuBar";
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";

// Parsed when an item is constructed. GDBus checks incoming calls against it, so onMethodCall sees
// only methods declared here, with arguments of the declared types. A property added here also
// needs a branch in onGetProperty that returns exactly the declared type.
constexpr const char* kIntrospection = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconThemePath" type="s" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu">
      <arg name="x" type="i" direction="in"/>
      <arg name="y" type="i" direction="in"/>
    </method>
    <method name="Activate">
      <arg name="x" type="i" direction="in"/>
      <arg name="y" type="i" direction="in"/>
    </method>
    <method name="SecondaryActivate">
      <arg name="x" type="i" direction="in"/>
      <arg name="y" type="i" direction="in"/>
    </method>
    <method name="Scroll">
      <arg name="delta" type="i" direction="in"/>
      <arg name="orientation" type="s" direction="in"/>
    </method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus">
      <arg name="status" type="s"/>
    </signal>
  </interface>
</node>)xml";

struct NodeInfoUnref {
  void operator()(GDBusNodeInfo* info) const { g_dbus_node_info_unref(info); }
};

// Packs the images as the a(iiay) value that the pixmap properties share: width, height, then the
// pixel bytes. The result is a floating reference, which the receiver of the property value or the
// enclosing tuple takes over. The type given to the builder lets an empty list end as a valid
// empty array.
GVariant* pixmapArray(const std::vector<ArgbImage>& images) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a(iiay)"));
  for (const ArgbImage& image : images) {
    // This copies the pixels, so the variant does not depend on the image staying alive. The
    // element size of 1 makes the count a number of bytes.
    GVariant* bytes =
        g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, image.pixels.data(), image.pixels.size(), 1);
    g_variant_builder_add(&builder, "(ii@ay)", image.width, image.height, bytes);
  }
  return g_variant_builder_end(&builder);
}

GVariant* emptyPixmapArray() { return pixmapArray({}); }

// The symbolic name only where this session's icon theme has it (the program
// is installed): a host that cannot find a named icon may show nothing
// rather than fall back to the pixmap.
std::string iconName() {
  GtkIconTheme* theme = gtk_icon_theme_get_default();
  return theme != nullptr && gtk_icon_theme_has_icon(theme, kSymbolicIconName) ? kSymbolicIconName
                                                                               : "";
}

// Announcing the icon takes two things that may come in either order: a Register call and
// ownership of the bus name. Each side records its own flag and checks the other's, so whichever
// comes second makes the call to the watcher. GDBus holds a plain pointer to this object, which
// the destructor has to withdraw.
class SniItemImpl final : public SniItem {
 public:
  SniItemImpl(GDBusConnection* bus, const std::string& tooltip,
              const StatusIconCallbacks& callbacks)
      : bus_(G_DBUS_CONNECTION(g_object_ref(bus))),
        busName_("org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-1"),
        tooltip_(tooltip),
        iconName_(iconName()),
        pixmaps_(GlyphArgbImages()),
        callbacks_(callbacks),
        cancellable_(g_cancellable_new()),
        menu_(NewDbusMenu(kMenuPath, callbacks)) {
    // The setter slot is null because every property in kIntrospection is read-only.
    static const GDBusInterfaceVTable vtable = {&onMethodCall, &onGetProperty, nullptr, {}};
    GError* raw = nullptr;
    node_.reset(g_dbus_node_info_new_for_xml(kIntrospection, &raw));
    glib::GErrorPtr parseError(raw);
    if (node_) {
      // The object is exported before the name is requested, so whoever reacts to the name
      // appearing can already query it. Index 0 relies on kIntrospection declaring its interface
      // first. A failure leaves registration_ at 0.
      registration_ = g_dbus_connection_register_object(bus_.get(), kItemPath, node_->interfaces[0],
                                                        &vtable, this, nullptr, nullptr);
    }
    // The request is asynchronous: nameOwned_ stays false until the main loop delivers
    // onNameAcquired.
    ownerId_ =
        g_bus_own_name_on_connection(bus_.get(), busName_.c_str(), G_BUS_NAME_OWNER_FLAGS_NONE,
                                     &onNameAcquired, &onNameLost, this, nullptr);
  }

  // Withdraws everything that could call back with this pointer while bus_ is still held. A
  // registration call in flight is cancelled, and its onRegistered still runs later, but it is
  // given no pointer to this object.
  ~SniItemImpl() override {
    g_cancellable_cancel(cancellable_.get());
    g_bus_unown_name(ownerId_);
    if (registration_ != 0) g_dbus_connection_unregister_object(bus_.get(), registration_);
  }

  // Can be called again, for instance after a watcher restart: each call made while the name is
  // owned sends a new registration. Before that it only sets wanted_, and onNameAcquired sends the
  // call.
  void Register() override {
    wanted_ = true;
    if (nameOwned_) callWatcher();
  }

 private:
  void callWatcher() {
    // The watcher uses the same string as bus name and interface name. The argument is the
    // well-known name, for process 4242 org.kde.StatusNotifierItem-4242-1.
    g_dbus_connection_call(bus_.get(), kWatcherName, kWatcherPath, kWatcherName,
                           "RegisterStatusNotifierItem", g_variant_new("(s)", busName_.c_str()),
                           nullptr, G_DBUS_CALL_FLAGS_NONE, -1, cancellable_.get(), &onRegistered,
                           nullptr);
  }

  // A refusal leaves the icon unshown until the watcher restarts; the program
  // runs on without it (a second launch shows the window), so it is not
  // reported.
  static void onRegistered(GObject* source, GAsyncResult* result, gpointer) {
    // Finishing the call yields either a reply or an error, and both belong to this function, so
    // each is released even though neither is looked at.
    GError* raw = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &raw);
    glib::GErrorPtr error(raw);
    if (reply != nullptr) g_variant_unref(reply);
  }

  static void onNameAcquired(GDBusConnection*, const gchar*, gpointer data) {
    auto* self = static_cast<SniItemImpl*>(data);
    self->nameOwned_ = true;
    if (self->wanted_) self->callWatcher();
  }

  // wanted_ is left set, so getting the name back registers the item again without another
  // Register call.
  static void onNameLost(GDBusConnection*, const gchar*, gpointer data) {
    static_cast<SniItemImpl*>(data)->nameOwned_ = false;
  }

  // Every method gets the same empty reply, since none declares an out argument. After a callback
  // returns, nothing here touches self again; keep it so, because the callback may have begun
  // shutting the program down.
  static void onMethodCall(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                           const gchar* method, GVariant* params, GDBusMethodInvocation* call,
                           gpointer data) {
    auto* self = static_cast<SniItemImpl*>(data);
    const std::string name = method;
    // Reply first: a callback may quit the program or block in a nested loop.
    g_dbus_method_invocation_return_value(call, nullptr);
    if (name == "Activate") {
      gint x = 0;
      gint y = 0;
      g_variant_get(params, "(ii)", &x, &y);
      if (self->callbacks_.activate) self->callbacks_.activate(Point{x, y});
    } else if (name == "ContextMenu") {
      gint x = 0;
      gint y = 0;
      g_variant_get(params, "(ii)", &x, &y);
      // Built on the first request and then reused, so a host that draws the menu from kMenuPath
      // itself never causes it to be made.
      if (!self->popup_) self->popup_ = NewPopupMenu(self->callbacks_);
      self->popup_->ShowAt(Point{x, y});
    }
    // SecondaryActivate (a middle click) and Scroll mean nothing here.
  }

  // Each branch returns a new value that GDBus takes over. A null return must come with the error
  // set, as the last lines do.
  static GVariant* onGetProperty(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                 const gchar* property, GError** error, gpointer data) {
    auto* self = static_cast<SniItemImpl*>(data);
    const std::string name = property;
    if (name == "Category") return g_variant_new_string("ApplicationStatus");
    if (name == "Id" || name == "Title") return g_variant_new_string("Framehold");
    if (name == "Status") return g_variant_new_string("Active");
    if (name == "WindowId") return g_variant_new_int32(0);
    // Empty when the theme lacks the icon, which leaves the host to use IconPixmap.
    if (name == "IconName") return g_variant_new_string(self->iconName_.c_str());
    if (name == "IconPixmap") return pixmapArray(self->pixmaps_);
    // The four fields are icon name, icon pixmaps, title and description. The text goes in as the
    // title, and the other three stay empty.
    if (name == "ToolTip") {
      return g_variant_new("(s@a(iiay)ss)", "", emptyPixmapArray(), self->tooltip_.c_str(), "");
    }
    if (name == "ItemIsMenu") return g_variant_new_boolean(FALSE);
    // Must be the path that menu_ was created with in the constructor.
    if (name == "Menu") return g_variant_new_object_path(kMenuPath);
    if (name == "OverlayIconPixmap" || name == "AttentionIconPixmap") return emptyPixmapArray();
    if (name == "IconThemePath" || name == "OverlayIconName" || name == "AttentionIconName" ||
        name == "AttentionMovieName") {
      return g_variant_new_string("");
    }
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", property);
    return nullptr;
  }

  // Declared first and so destroyed last, after the menus and the cancellable.
  glib::GObjectPtr<GDBusConnection> bus_;
  std::string busName_;
  std::string tooltip_;
  std::string iconName_;
  std::vector<ArgbImage> pixmaps_;
  // A reference, not a copy: the caller's struct must outlive this item, and changes to it are
  // seen at the next click.
  const StatusIconCallbacks& callbacks_;
  glib::GObjectPtr<GCancellable> cancellable_;
  std::unique_ptr<DbusMenu> menu_;
  std::unique_ptr<PopupMenu> popup_;
  std::unique_ptr<GDBusNodeInfo, NodeInfoUnref> node_;
  // 0 means no object is exported, and the destructor then skips unregistering.
  guint registration_ = 0;
  guint ownerId_ = 0;
  bool nameOwned_ = false;
  bool wanted_ = false;
};

}  // namespace

// The item claims its bus name at once, but the watcher hears of it only after Register.
std::unique_ptr<SniItem> NewSniItem(GDBusConnection* bus, const std::string& tooltip,
                                    const StatusIconCallbacks& callbacks) {
  return std::make_unique<SniItemImpl>(bus, tooltip, callbacks);
}

}  // namespace framehold::shell::icon
