// Inside the shell only: the tray icon, a StatusNotifierItem where a watcher
// runs, an XEmbed icon where only an XEmbed tray does, nothing otherwise
// (the program still runs; a second launch shows the window). It follows
// hosts that come and go. Created and used on the main thread after GTK is
// initialised.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace framehold::shell {

struct Point {
  int x = 0;
  int y = 0;
};

struct Rect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

struct StatusIconCallbacks {
  // A click on the icon, in root coordinates; (0, 0) when the host sent none.
  std::function<void(Point)> activate;
  std::function<void()> open;  // the menu's "Open Framehold"
  std::function<void()> quit;  // the menu's "Quit Framehold"
};

class StatusIcon {
 public:
  virtual ~StatusIcon() = default;
};

std::unique_ptr<StatusIcon> NewStatusIcon(const std::string& tooltip,
                                          StatusIconCallbacks callbacks);

// Where the window goes for a click at `click` on a monitor with the given
// geometry and work area: below the point for a click in the monitor's upper
// half (a top panel), above it otherwise, centred on it horizontally, `gap`
// pixels away, and moved inside the work area.
Rect PlaceWindow(Point click, Rect monitor, Rect workArea, int width, int height, int gap);

}  // namespace framehold::shell
