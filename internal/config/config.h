// The user's two settings: the API key, kept in the credential store, and the
// shortcut text, kept in $XDG_CONFIG_HOME/framehold/config.json.
#pragma once

#include <string>

#include "internal/common/error.h"

namespace framehold::config {

struct Config {
  std::string APIKey;    // never written to the file
  std::string Shortcut;  // empty means "f11"

  // Shortcut when it is not empty, else "f11"; untrimmed and unchecked.
  std::string ShortcutOrDefault() const;
};

common::Result<std::string> ConfigDir();
common::Result<std::string> Path();
common::Result<Config> Load();
common::Status Save(const Config& cfg);

}  // namespace framehold::config
