// Names for native Wayland windows, of which X11 knows nothing: the desktop
// says which window has the focus, each desktop its own way. GNOME gives
// other programs no such account, so there is no namer for it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace framehold::window {

// The focused window as the desktop describes it.
struct Focused {
  std::string title;     // may be empty
  std::string app;       // Wayland app id (or X11 class); may be empty
  std::int64_t pid = 0;  // 0 when unknown

  bool operator==(const Focused&) const = default;
};

class Namer {
 public:
  virtual ~Namer() = default;
  // The window with the keyboard focus; nothing when no window has it (an
  // empty workspace) or the desktop does not answer within a second or two.
  virtual std::optional<Focused> Focus() = 0;
};

// The namer this session offers, chosen from its environment: sway's IPC
// (SWAYSOCK, else I3SOCK), KWin's scripting (XDG_CURRENT_DESKTOP names KDE);
// null on other desktops.
std::unique_ptr<Namer> SessionNamer();

// sway (and other compositors that speak i3's IPC) at the socket path.
std::unique_ptr<Namer> NewSwayNamer(std::string socketPath);
// The focused window in sway's GET_TREE reply: the focused node, when it is
// one window (not a workspace, an output or a container of several).
std::optional<Focused> FocusedInSwayTree(std::string_view json);

// KWin, through a script it runs for us over the session bus.
std::unique_ptr<Namer> NewKWinNamer();

}  // namespace framehold::window
