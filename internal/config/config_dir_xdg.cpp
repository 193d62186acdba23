// The XDG base-directory rule for the configuration folder. A relative
// XDG_CONFIG_HOME is invalid by that rule and ignored, as other programs do.
#include "internal/config/config_dir.h"

#include "internal/common/path.h"

namespace framehold::config {

common::Result<std::string> ConfigDirIn(const Environment& env) {
  if (env.XDGConfigHome && env.XDGConfigHome->starts_with('/')) {
    return common::CleanPath(*env.XDGConfigHome + "/framehold");
  }
  if (env.Home && !env.Home->empty()) {
    return common::CleanPath(*env.Home + "/.config/framehold");
  }
  return common::Fail(
      "cannot find the configuration folder: neither $XDG_CONFIG_HOME (an absolute path) nor "
      "$HOME is set");
}

}  // namespace framehold::config
