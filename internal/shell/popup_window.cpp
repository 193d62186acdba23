#include "internal/shell/popup_window.h"

#include <gdk/gdkkeysyms.h>

#include <cstdio>
#include <string>

#include "internal/shell/page_colors.h"
#include "internal/shell/present.h"

namespace framehold::shell {
namespace {

std::string CssColor(const GdkRGBA& c) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "window { background-color: rgb(%d, %d, %d); }",
                static_cast<int>(c.red * 255.0 + 0.5), static_cast<int>(c.green * 255.0 + 0.5),
                static_cast<int>(c.blue * 255.0 + 0.5));
  return buf;
}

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
  page_.reset();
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
  if (!page_) {
    page_ = std::make_unique<PageView>(GTK_CONTAINER(window_.get()), setup_.page,
                                       PageBackground(PrefersDark(settings_)));
  }
  PresentWithFocus(GTK_WINDOW(window_.get()));
  page_->Focus();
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
  gtk_css_provider_load_from_data(css_.get(), CssColor(background).c_str(), -1, nullptr);
  if (page_) page_->SetBackground(background);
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
  popup->page_.reset();
  TrimAfterPage();
  return G_SOURCE_REMOVE;
}

void PopupWindow::OnThemeChanged(GtkSettings*, GParamSpec*, gpointer self) {
  static_cast<PopupWindow*>(self)->ApplyColors();
}

}  // namespace framehold::shell
