// Which desktop names Wayland windows here, from the session's environment.
#include <cstdlib>
#include <string_view>

#include "internal/common/desktop.h"
#include "internal/window/wayland_name.h"

namespace framehold::window {
namespace {

std::string_view Env(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr ? v : "";
}

}  // namespace

std::unique_ptr<Namer> SessionNamer() {
  for (const char* var : {"SWAYSOCK", "I3SOCK"}) {
    if (std::string_view path = Env(var); !path.empty()) return NewSwayNamer(std::string(path));
  }
  if (common::DesktopIs("KDE")) return NewKWinNamer();
  return nullptr;
}

}  // namespace framehold::window
