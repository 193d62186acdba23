// Placeholder until the configuration module lands.
#include "internal/config/config.h"

namespace framehold::config {

std::string Config::ShortcutOrDefault() const { return Shortcut.empty() ? "f11" : Shortcut; }
common::Result<std::string> ConfigDir() { return common::Fail("config: not built yet"); }
common::Result<std::string> Path() { return common::Fail("config: not built yet"); }
common::Result<Config> Load() { return common::Fail("config: not built yet"); }
common::Status Save(const Config&) { return common::Fail("config: not built yet"); }

}  // namespace framehold::config
