// The tray icon's two forms behind NewStatusIcon, and the menu both share.
// Inside the shell only. Everything here runs on the main thread.
#pragma once

#include <memory>
#include <string>

#include <gio/gio.h>

#include "internal/shell/status_icon.h"

namespace framehold::shell::icon {

inline constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";

// A StatusNotifierItem on the session bus, with its dbusmenu menu. It owns its
// well-known name and exports its objects from creation; Register announces
// it to the watcher that currently runs (again after a watcher restart).
class SniItem {
 public:
  virtual ~SniItem() = default;
  virtual void Register() = 0;
};

// The callbacks must outlive the item.
std::unique_ptr<SniItem> NewSniItem(GDBusConnection* bus, const std::string& tooltip,
                                    const StatusIconCallbacks& callbacks);

// An XEmbed icon (GtkStatusIcon). It docks in the XEmbed tray that owns
// _NET_SYSTEM_TRAY_S0, now or when one appears, and stays invisible while
// none does. The callbacks must outlive it.
std::unique_ptr<StatusIcon> NewXembedIcon(const std::string& tooltip,
                                          const StatusIconCallbacks& callbacks);

// "Open Framehold" and "Quit Framehold" as a pop-up menu at the pointer, for
// the XEmbed icon's right click and for hosts that ask the item for its
// context menu instead of reading the exported one.
class PopupMenu {
 public:
  virtual ~PopupMenu() = default;
  // At a point in root coordinates, (0, 0) meaning the pointer's position;
  // for requests that come without an input event.
  virtual void ShowAt(Point at) = 0;
  // Inside the handler of the click that asks for the menu.
  virtual void ShowAtPointer() = 0;
};

std::unique_ptr<PopupMenu> NewPopupMenu(const StatusIconCallbacks& callbacks);

// The same two items exported over com.canonical.dbusmenu at `path` on the
// session bus, for hosts that open the item's menu themselves.
class DbusMenu {
 public:
  virtual ~DbusMenu() = default;
};

std::unique_ptr<DbusMenu> NewDbusMenu(const char* path, const StatusIconCallbacks& callbacks);

}  // namespace framehold::shell::icon
