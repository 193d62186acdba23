// The tray icon's menu, "Open Framehold" and "Quit Framehold", in its two
// forms: exported over com.canonical.dbusmenu for StatusNotifierItem hosts,
// and as a GTK pop-up menu for the XEmbed icon and for hosts that ask the
// item to show its own context menu.
#include <functional>

#include <gtk/gtk.h>
#include <libdbusmenu-glib/menuitem.h>
#include <libdbusmenu-glib/server.h>

#include "internal/glib/gobject_ptr.h"
#include "internal/shell/status_icon_backends.h"

namespace framehold::shell::icon {

namespace {

// Builds the same two entries for both menu forms, so their labels stay the same whichever one a
// host shows. Choosing an entry in either form goes through a static handler, which gets the menu
// object back from its user data and passes the matching callback to one helper. Both menus hold
// the callbacks by reference and read them at the moment of the choice.
constexpr const char* kOpenLabel = "Open Framehold";
constexpr const char* kQuitLabel = "Quit Framehold";

// An empty std::function would throw when called, so an unset callback makes its entry do nothing.
void runCallback(const std::function<void()>& fn) {
  if (fn) fn();
}

class DbusMenuImpl final : public DbusMenu {
 public:
  DbusMenuImpl(const char* path, const StatusIconCallbacks& callbacks)
      : callbacks_(callbacks),
        server_(dbusmenu_server_new(path)),
        root_(dbusmenu_menuitem_new()),
        open_(item(kOpenLabel, &onOpen)),
        quit_(item(kQuitLabel, &onQuit)) {
    // Open is appended before Quit, which sets their order, and both are in place before the
    // server is given the root.
    dbusmenu_menuitem_child_append(root_.get(), open_.get());
    dbusmenu_menuitem_child_append(root_.get(), quit_.get());
    dbusmenu_server_set_root(server_.get(), root_.get());
  }

  ~DbusMenuImpl() override {
    // The handlers carry a raw pointer to this object, so they are cut first: an item that
    // something else still references can then no longer call into it.
    g_signal_handlers_disconnect_by_data(open_.get(), this);
    g_signal_handlers_disconnect_by_data(quit_.get(), this);
  }

 private:
  glib::GObjectPtr<DbusmenuMenuitem> item(const char* label,
                                          void (*handler)(DbusmenuMenuitem*, guint, gpointer)) {
    glib::GObjectPtr<DbusmenuMenuitem> mi(dbusmenu_menuitem_new());
    dbusmenu_menuitem_property_set(mi.get(), DBUSMENU_MENUITEM_PROP_LABEL, label);
    g_signal_connect(mi.get(), DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED, G_CALLBACK(handler), this);
    return mi;
  }

  static void onOpen(DbusmenuMenuitem*, guint, gpointer self) {
    runCallback(static_cast<DbusMenuImpl*>(self)->callbacks_.open);
  }
  static void onQuit(DbusmenuMenuitem*, guint, gpointer self) {
    runCallback(static_cast<DbusMenuImpl*>(self)->callbacks_.quit);
  }

  // A reference, not a copy: the callbacks passed to the factory must outlive this menu.
  const StatusIconCallbacks& callbacks_;
  glib::GObjectPtr<DbusmenuServer> server_;
  glib::GObjectPtr<DbusmenuMenuitem> root_;
  glib::GObjectPtr<DbusmenuMenuitem> open_;
  glib::GObjectPtr<DbusmenuMenuitem> quit_;
};

class PopupMenuImpl final : public PopupMenu {
 public:
  explicit PopupMenuImpl(const StatusIconCallbacks& callbacks)
      : callbacks_(callbacks), menu_(GTK_WIDGET(g_object_ref_sink(gtk_menu_new()))) {
    append(kOpenLabel, &onOpen);
    append(kQuitLabel, &onQuit);
    gtk_widget_show_all(menu_.get());
  }

  // Destroying the menu also destroys its items and their handlers, which point at this object; it
  // happens while our reference still keeps the widget valid.
  ~PopupMenuImpl() override { gtk_widget_destroy(menu_.get()); }

  void ShowAt(Point at) override {
    GdkDisplay* display = gdk_display_get_default();
    GdkSeat* seat = display != nullptr ? gdk_display_get_default_seat(display) : nullptr;
    GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
    // A missing display or seat also ends here, so the display is known to be non-null below.
    if (pointer == nullptr) return;
    if (at.x == 0 && at.y == 0) gdk_device_get_position(pointer, nullptr, &at.x, &at.y);
    GdkWindow* root = gdk_screen_get_root_window(gdk_display_get_default_screen(display));
    // A call over D-Bus comes with no input event, and GTK wants one to take
    // its grab from: a stand-in press of the pointer at the point.
    GdkEvent* press = gdk_event_new(GDK_BUTTON_PRESS);
    // Freeing the event drops a reference on its window, so the root window needs an extra one
    // here.
    press->button.window = GDK_WINDOW(g_object_ref(root));
    press->button.time = GDK_CURRENT_TIME;
    // The event's window is the root, so window and root coordinates are the same.
    press->button.x = at.x;
    press->button.y = at.y;
    press->button.x_root = at.x;
    press->button.y_root = at.y;
    press->button.button = GDK_BUTTON_SECONDARY;
    gdk_event_set_device(press, pointer);
    // A one-pixel anchor: for a point of (1200, 30) the menu's top-left corner goes to (1200, 30),
    // unless GTK has to shift it to fit the monitor.
    const GdkRectangle rect{at.x, at.y, 1, 1};
    gtk_menu_popup_at_rect(GTK_MENU(menu_.get()), root, &rect, GDK_GRAVITY_NORTH_WEST,
                           GDK_GRAVITY_NORTH_WEST, press);
    gdk_event_free(press);
  }

  // With a null event GTK takes the one being handled, hence the need to call this from within the
  // click's handler.
  void ShowAtPointer() override { gtk_menu_popup_at_pointer(GTK_MENU(menu_.get()), nullptr); }

 private:
  void append(const char* label, void (*handler)(GtkMenuItem*, gpointer)) {
    GtkWidget* mi = gtk_menu_item_new_with_label(label);
    g_signal_connect(mi, "activate", G_CALLBACK(handler), this);
    // The shell takes over the new item's floating reference, so no pointer to it is kept.
    gtk_menu_shell_append(GTK_MENU_SHELL(menu_.get()), mi);
  }

  static void onOpen(GtkMenuItem*, gpointer self) {
    runCallback(static_cast<PopupMenuImpl*>(self)->callbacks_.open);
  }
  static void onQuit(GtkMenuItem*, gpointer self) {
    runCallback(static_cast<PopupMenuImpl*>(self)->callbacks_.quit);
  }

  const StatusIconCallbacks& callbacks_;
  glib::GObjectPtr<GtkWidget> menu_;
};

}  // namespace

std::unique_ptr<DbusMenu> NewDbusMenu(const char* path, const StatusIconCallbacks& callbacks) {
  return std::make_unique<DbusMenuImpl>(path, callbacks);
}

std::unique_ptr<PopupMenu> NewPopupMenu(const StatusIconCallbacks& callbacks) {
  return std::make_unique<PopupMenuImpl>(callbacks);
}

}  // namespace framehold::shell::icon
