// Which desktop this session runs, as the session says it.
#pragma once

#include <string_view>

namespace framehold::common {

// Whether XDG_CURRENT_DESKTOP, a colon-separated list ("ubuntu:GNOME"),
// names the desktop.
bool DesktopIs(std::string_view name);

}  // namespace framehold::common
