// The web view that shows the page, with its own WebKit context (and so its
// own web and network processes). It lives in the page process, which the
// program starts when its window is shown and ends after the window has
// stayed hidden for a while; a new one loads the page afresh.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <deque>
#include <memory>
#include <string>

#include "internal/glib/gobject_ptr.h"
#include "internal/shell/bridge_webkit.h"

namespace framehold::shell {

struct PageSetup {
  std::string assetRoot;  // GResource folder holding index.html
  std::string url;        // the page, relative to the web root
  BridgeSend send;
  bool developerExtras = false;  // inspector, context menu, console on stdout
};

// Settles, before the first WebKit context exists, what WebKit reads from
// the environment once per process: its memory pressure monitor (a thread
// that polls /proc every 5 seconds) stays off; a 380x560 page has nothing to
// give back. A value the user set is kept. Call before the display opens.
void PreparePageEnvironment();

class PageView {
 public:
  // Adds the view to `parent` and starts loading the page.
  PageView(GtkContainer* parent, const PageSetup& setup, const GdkRGBA& background);
  ~PageView();
  PageView(const PageView&) = delete;
  PageView& operator=(const PageView&) = delete;

  void SetBackground(const GdkRGBA& background);
  void Focus();

 private:
  static void OnProcessTerminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                  gpointer self);

  glib::GObjectPtr<WebKitWebContext> context_;
  // A reference of our own: GTK destroys the view with its parent when the
  // embedder goes, possibly before this object does.
  GtkWidget* view_ = nullptr;
  std::shared_ptr<bool> alive_;
  std::deque<std::chrono::steady_clock::time_point> processEnds_;  // within the last minute
};

}  // namespace framehold::shell
