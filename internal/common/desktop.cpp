#include "internal/common/desktop.h"

#include <algorithm>
#include <cstdlib>

namespace framehold::common {

bool DesktopIs(std::string_view name) {
  const char* v = std::getenv("XDG_CURRENT_DESKTOP");
  std::string_view list = v != nullptr ? v : "";
  while (!list.empty()) {
    const std::size_t end = std::min(list.find(':'), list.size());
    if (list.substr(0, end) == name) return true;
    list.remove_prefix(std::min(end + 1, list.size()));
  }
  return false;
}

}  // namespace framehold::common
