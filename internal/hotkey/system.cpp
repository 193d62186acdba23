// The session's hotkey service. On Xorg the X11 grab sees every key. On a
// Wayland session it sees only the keys of X11 windows (Xwayland), so the
// desktop's GlobalShortcuts portal serves the Wayland windows beside it.
// The portal is not asked on Xorg: there it adds nothing, and a desktop's
// own grab of the same key would fight Framehold's.
#include "internal/hotkey/backends.h"
#include "internal/hotkey/combined.h"
#include "internal/hotkey/hotkey.h"
#include "internal/x11/session.h"

namespace framehold::hotkey {
namespace {

class X11Service final : public Service {
 public:
  std::unique_ptr<Handle> New(std::span<const std::uint32_t> modifiers,
                              std::uint32_t key) override {
    return NewX11(modifiers, key);
  }
};

class WaylandService final : public Service {
 public:
  std::unique_ptr<Handle> New(std::span<const std::uint32_t> modifiers,
                              std::uint32_t key) override {
    return Combine(NewX11(modifiers, key), NewPortal(modifiers, key));
  }
};

}  // namespace

bool WaylandSession() { return x11::XwaylandSession(); }

std::shared_ptr<Service> System() {
  if (WaylandSession()) return std::make_shared<WaylandService>();
  return std::make_shared<X11Service>();
}

}  // namespace framehold::hotkey
