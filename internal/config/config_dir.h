// Where the configuration folder is, from the environment.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "internal/common/error.h"

namespace framehold::config {

// The environment variables the folder lookup reads; unset ones are empty.
struct Environment {
  std::optional<std::string> Home;
  std::optional<std::string> XDGConfigHome;

  static Environment FromProcess();
};

// The folder for the platform's rules, cleaned lexically.
common::Result<std::string> ConfigDirIn(const Environment& env);

}  // namespace framehold::config
