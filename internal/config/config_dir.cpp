/*
 * Takes HOME and XDG_CONFIG_HOME from the process into an Environment, where an unset variable
 * stays distinct from one set to empty text.
 */
#include "internal/config/config_dir.h"

#include <cstdlib>

namespace framehold::config {
namespace {

std::optional<std::string> Getenv(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr) return std::nullopt;
  return std::string(v);
}

}  // namespace

Environment Environment::FromProcess() {
  return Environment{Getenv("HOME"), Getenv("XDG_CONFIG_HOME")};
}

}  // namespace framehold::config
