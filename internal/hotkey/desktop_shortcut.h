// The command trigger kept in the desktop's own keyboard settings. Where the
// desktop binds nothing for Wayland windows (GNOME before 48 has no
// GlobalShortcuts portal), Framehold adds `framehold --capture` there as a
// custom shortcut on the user's request, keeps its key in step with
// Framehold's shortcut, and removes it again on request. Only its own entry
// is ever written.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "internal/common/error.h"

namespace framehold::hotkey {

struct DesktopEntry {
  bool added = false;
  std::string binding;  // in the desktop's own syntax ("<Control><Shift>s", "F11")
  std::string command;

  bool operator==(const DesktopEntry&) const = default;
};

class DesktopShortcut {
 public:
  virtual ~DesktopShortcut() = default;
  // The desktop's name for the user ("GNOME").
  virtual std::string Desktop() const = 0;
  // Framehold's entry as the desktop keeps it.
  virtual common::Result<DesktopEntry> Show() = 0;
  // Adds the entry for the combination (Framehold's text form), or gives the
  // one there that key.
  virtual common::Status Add(std::string_view combination) = 0;
  // Removes the entry; nothing to do when there is none.
  virtual common::Status Remove() = 0;
};

// GNOME's custom keyboard shortcuts on a GNOME session with its settings
// installed; null on other desktops.
std::shared_ptr<DesktopShortcut> DesktopShortcutHere();

// GNOME's custom keybindings (org.gnome.settings-daemon.plugins.media-keys)
// through GSettings, the entry at a path of Framehold's own, running command.
std::shared_ptr<DesktopShortcut> NewGnomeShortcut(std::string command);

// GNOME's accelerator text for a combination: "<Control><Shift>s", "F11";
// empty when the key has no name.
std::string GnomeAccelerator(std::span<const std::uint32_t> modifiers, std::uint32_t key);

// How the desktop starts this installation's `framehold --capture`: by its
// name when the PATH finds this same framehold (the program beside the
// running one), else by its whole path, quoted for a command line.
std::string CaptureCommand();

}  // namespace framehold::hotkey
