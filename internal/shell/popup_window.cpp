#include "internal/shell/popup_window.h"

#include <gdk/gdkkeysyms.h>

#include <string>

#include "internal/common/log.h"
#include "internal/shell/page_colors.h"
#include "internal/shell/present.h"

// Last: Xlib's macros (Status, among them) would clash with the names above.
#include <gtk/gtkx.h>

namespace framehold::shell {
namespace {

Point PointerPosition(GdkDisplay* display) {
  Point p;
  GdkSeat* seat = gdk_display_get_default_seat(display);
  GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
  if (pointer != nullptr) gdk_device_get_position(pointer, nullptr, &p.x, &p.y);
  return p;
}

Rect ToRect(const GdkRectangle& r) { return Rect{r.x, r.y, r.width, r.height}; }

}  // namespace

PopupWindow::PopupWindow(PopupSetup setup)
    : setup_(std::move(setup)), css_(gtk_css_provider_new()) {
  const WindowOptions& o = setup_.window;
  window_.reset(GTK_WIDGET(g_object_ref(gtk_window_new(GTK_WINDOW_TOPLEVEL))));
  GtkWindow* win = GTK_WINDOW(window_.get());
  gtk_window_set_title(win, o.title.c_str());
  gtk_widget_set_name(window_.get(), o.name.c_str());
  gtk_window_set_decorated(win, !o.frameless);
  gtk_window_set_resizable(win, o.resizable);
  gtk_window_set_default_size(win, o.width, o.height);
  gtk_widget_set_size_request(window_.get(), o.width, o.height);
  gtk_window_set_keep_above(win, o.alwaysOnTop);
  gtk_window_set_skip_taskbar_hint(win, o.skipTaskbar);
  gtk_window_set_skip_pager_hint(win, o.skipTaskbar);
  gtk_window_set_position(win, GTK_WIN_POS_CENTER);

  // The closing hook comes first, before any other listener: it hides the
  // window and stops the close.
  g_signal_connect(window_.get(), "delete-event", G_CALLBACK(OnDelete), this);
  // Window handlers run before GTK hands the key to the page, so Escape hides
  // the window whatever the page does with it.
  g_signal_connect(window_.get(), "key-press-event", G_CALLBACK(OnKeyPress), this);
  g_signal_connect(window_.get(), "focus-out-event", G_CALLBACK(OnFocusOut), this);

  gtk_style_context_add_provider(gtk_widget_get_style_context(window_.get()),
                                 GTK_STYLE_PROVIDER(css_.get()),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  settings_ = gtk_widget_get_settings(window_.get());
  themeHandlers_[0] = g_signal_connect(settings_, "notify::gtk-application-prefer-dark-theme",
                                       G_CALLBACK(OnThemeChanged), this);
  themeHandlers_[1] =
      g_signal_connect(settings_, "notify::gtk-theme-name", G_CALLBACK(OnThemeChanged), this);
  ApplyColors();
}

PopupWindow::~PopupWindow() {
  StopGrace();
  if (focusSource_ != 0) g_source_remove(focusSource_);
  for (gulong h : themeHandlers_) {
    if (h != 0) g_signal_handler_disconnect(settings_, h);
  }
  // No handler of ours may run for a window on its way out.
  g_signal_handlers_disconnect_by_data(window_.get(), this);
  EndPage();
}

void PopupWindow::ToplevelRelease::operator()(GtkWidget* window) const {
  gtk_widget_destroy(window);
  g_object_unref(window);
}

bool PopupWindow::Visible() const { return gtk_widget_get_visible(window_.get()); }

void PopupWindow::Toggle(Point click) {
  if (Visible()) {
    Hide();
    return;
  }
  Place(click);
  Show();
}

void PopupWindow::Place(Point click) {
  GdkDisplay* display = gtk_widget_get_display(window_.get());
  if (click.x == 0 && click.y == 0) click = PointerPosition(display);
  GdkMonitor* monitor = gdk_display_get_monitor_at_point(display, click.x, click.y);
  if (monitor == nullptr) return;
  GdkRectangle geometry;
  GdkRectangle workArea;
  gdk_monitor_get_geometry(monitor, &geometry);
  gdk_monitor_get_workarea(monitor, &workArea);
  const Rect r = PlaceWindow(click, ToRect(geometry), ToRect(workArea), setup_.window.width,
                             setup_.window.height, setup_.gap);
  gtk_window_move(GTK_WINDOW(window_.get()), r.x, r.y);
}

void PopupWindow::Show() {
  StopGrace();
  restartedThisShowing_ = false;
  if (!page_) StartPage();
  PresentWithFocus(GTK_WINDOW(window_.get()));
  if (socket_ != nullptr) gtk_widget_grab_focus(socket_);
}

void PopupWindow::StartPage() {
  EndPage();
  socket_ = gtk_socket_new();
  gtk_widget_set_can_focus(socket_, TRUE);
  g_signal_connect(socket_, "plug-added", G_CALLBACK(OnPlugAdded), this);
  g_signal_connect(socket_, "plug-removed", G_CALLBACK(OnPlugRemoved), this);
  gtk_container_add(GTK_CONTAINER(window_.get()), socket_);
  gtk_widget_show(socket_);
  // Realized: the socket's X window is what the page embeds into.
  PaintWindowBackground(socket_, PageBackground(PrefersDark(settings_)));
  auto page = PageHost::Start(setup_.page, gtk_socket_get_id(GTK_SOCKET(socket_)),
                              PrefersDark(settings_), [this] {
                                // From the channel's handler: the host goes from the loop.
                                if (endedSource_ == 0) endedSource_ = g_idle_add(OnPageEnded, this);
                              });
  if (!page) {
    common::Log("shell: the page cannot be shown: " + page.error().Text());
    return;  // the window shows its background; the next showing tries again
  }
  page_ = std::move(*page);
}

void PopupWindow::EndPage() {
  if (endedSource_ != 0) {  // news of the page that goes now
    g_source_remove(endedSource_);
    endedSource_ = 0;
  }
  page_.reset();
  if (socket_ != nullptr) {
    g_signal_handlers_disconnect_by_data(socket_, this);
    gtk_widget_destroy(socket_);
    socket_ = nullptr;
  }
}

void PopupWindow::Hide() {
  if (focusSource_ != 0) {
    g_source_remove(focusSource_);
    focusSource_ = 0;
  }
  if (!Visible()) return;
  gtk_widget_hide(window_.get());
  gdk_display_flush(gtk_widget_get_display(window_.get()));
  if (page_ && graceSource_ == 0) {
    const auto ms = setup_.viewGrace.count();
    graceSource_ = g_timeout_add(static_cast<guint>(ms < 0 ? 0 : ms), OnGraceOver, this);
  }
}

void PopupWindow::StopGrace() {
  if (graceSource_ != 0) {
    g_source_remove(graceSource_);
    graceSource_ = 0;
  }
}

void PopupWindow::ApplyColors() {
  const GdkRGBA background = PageBackground(PrefersDark(settings_));
  gtk_css_provider_load_from_data(css_.get(), WindowBackgroundCss(background).c_str(), -1, nullptr);
  if (socket_ != nullptr) PaintWindowBackground(socket_, background);
  if (page_) page_->SetDark(PrefersDark(settings_));
}

gboolean PopupWindow::OnKeyPress(GtkWidget*, GdkEventKey* event, gpointer self) {
  auto* popup = static_cast<PopupWindow*>(self);
  if (event->keyval != GDK_KEY_Escape || !popup->setup_.window.hideOnEscape) return FALSE;
  popup->Hide();
  return TRUE;
}

gboolean PopupWindow::OnDelete(GtkWidget*, GdkEvent*, gpointer self) {
  static_cast<PopupWindow*>(self)->Hide();
  return TRUE;  // cancelled: the window stays, and no other handler runs
}

gboolean PopupWindow::OnFocusOut(GtkWidget*, GdkEventFocus*, gpointer self) {
  auto* popup = static_cast<PopupWindow*>(self);
  // Decided once GTK has settled the focus change, so that focus moving
  // within the window or coming straight back does not hide it.
  if (popup->focusSource_ == 0) popup->focusSource_ = g_idle_add(OnFocusLost, popup);
  return FALSE;
}

gboolean PopupWindow::OnFocusLost(gpointer self) {
  auto* popup = static_cast<PopupWindow*>(self);
  popup->focusSource_ = 0;
  if (!popup->Visible() || gtk_window_is_active(GTK_WINDOW(popup->window_.get()))) {
    return G_SOURCE_REMOVE;
  }
  const auto& keep = popup->setup_.window.keepOnFocusLoss;
  if (keep && keep()) return G_SOURCE_REMOVE;
  popup->Hide();
  return G_SOURCE_REMOVE;
}

gboolean PopupWindow::OnGraceOver(gpointer self) {
  auto* popup = static_cast<PopupWindow*>(self);
  popup->graceSource_ = 0;
  popup->EndPage();
  return G_SOURCE_REMOVE;
}

void PopupWindow::OnPlugAdded(GtkWidget* socket, gpointer self) {
  auto* popup = static_cast<PopupWindow*>(self);
  if (popup->Visible()) gtk_widget_grab_focus(socket);
}

gboolean PopupWindow::OnPlugRemoved(GtkWidget*, gpointer) {
  return TRUE;  // the socket stays; the page process's end is handled below
}

gboolean PopupWindow::OnPageEnded(gpointer self) {
  auto* popup = static_cast<PopupWindow*>(self);
  popup->endedSource_ = 0;
  popup->StopGrace();
  popup->EndPage();
  // Shown: the page comes back at once, but only once a showing, so that a
  // page process that cannot run is not started over and over.
  if (popup->Visible() && !popup->restartedThisShowing_) {
    common::Log("shell: the page process ended; starting it again");
    popup->restartedThisShowing_ = true;
    popup->StartPage();
    if (popup->socket_ != nullptr) gtk_widget_grab_focus(popup->socket_);
    return G_SOURCE_REMOVE;
  }
  common::Log("shell: the page process ended; the page comes back at the next showing");
  return G_SOURCE_REMOVE;
}

void PopupWindow::OnThemeChanged(GtkSettings*, GParamSpec*, gpointer self) {
  static_cast<PopupWindow*>(self)->ApplyColors();
}

}  // namespace framehold::shell
