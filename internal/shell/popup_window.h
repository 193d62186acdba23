// The frameless pop-up window that shows the page: hidden at start, never
// destroyed, only hidden (on Escape, on focus loss, on a close request and on
// a second click of the icon). The page itself runs in the page process,
// embedded in the window through a GtkSocket, from the window's showing until
// it has stayed hidden for a while. Main thread only.
#pragma once

#include <gtk/gtk.h>

#include <chrono>
#include <memory>

#include "internal/glib/gobject_ptr.h"
#include "internal/shell/page_host.h"
#include "internal/shell/shell.h"
#include "internal/shell/status_icon.h"

namespace framehold::shell {

struct PopupSetup {
  WindowOptions window;
  PageHostSetup page;
  int gap = 8;  // between the click point and the window
  // How long the window stays hidden before the page process is ended.
  std::chrono::milliseconds viewGrace = std::chrono::minutes(5);
};

class PopupWindow {
 public:
  explicit PopupWindow(PopupSetup setup);
  ~PopupWindow();
  PopupWindow(const PopupWindow&) = delete;
  PopupWindow& operator=(const PopupWindow&) = delete;

  // Hides the window if it is visible; else places it at the click (the
  // pointer's position for (0, 0)) and shows it.
  void Toggle(Point click);
  // Shows and focuses the window where it was last placed.
  void Show();
  void Hide();
  bool Visible() const;

 private:
  static gboolean OnKeyPress(GtkWidget* widget, GdkEventKey* event, gpointer self);
  static gboolean OnDelete(GtkWidget* widget, GdkEvent* event, gpointer self);
  static gboolean OnFocusOut(GtkWidget* widget, GdkEventFocus* event, gpointer self);
  static gboolean OnFocusLost(gpointer self);
  static gboolean OnGraceOver(gpointer self);
  static gboolean OnPlugRemoved(GtkWidget* socket, gpointer self);
  static void OnPlugAdded(GtkWidget* socket, gpointer self);
  static gboolean OnPageEnded(gpointer self);
  static void OnThemeChanged(GtkSettings* settings, GParamSpec* pspec, gpointer self);

  void Place(Point click);
  void ApplyColors();
  void StopGrace();
  void StartPage();
  void EndPage();

  PopupSetup setup_;
  struct ToplevelRelease {
    void operator()(GtkWidget* window) const;
  };
  // A reference of our own: the window lives as long as this object.
  std::unique_ptr<GtkWidget, ToplevelRelease> window_;
  glib::GObjectPtr<GtkCssProvider> css_;
  GtkWidget* socket_ = nullptr;  // the page's place in the window, while it runs
  std::unique_ptr<PageHost> page_;
  guint endedSource_ = 0;
  bool restartedThisShowing_ = false;
  GtkSettings* settings_ = nullptr;
  gulong themeHandlers_[2] = {0, 0};
  guint graceSource_ = 0;
  guint focusSource_ = 0;
};

}  // namespace framehold::shell
