// The API key for the commands that talk to the media service; apart from
// cli.cpp because it needs the credential store, which framehold-cli itself
// does not link (see forward.cpp).
#include <cstdlib>

#include "cmd/framehold-cli/cli.h"
#include "internal/config/config.h"

namespace framehold::cli {

common::Result<std::string> APIKey() {
  if (const char* env = std::getenv("FRAMEHOLD_API_KEY"); env != nullptr && *env != '\0') {
    return std::string(env);
  }
  auto cfg = config::Load();
  if (!cfg) return common::Wrapped("load API key: ", cfg.error());
  if (cfg->APIKey.empty()) {
    return common::Fail(
        "no API key: set FRAMEHOLD_API_KEY or save one with 'framehold-cli config set-key'");
  }
  return cfg->APIKey;
}

}  // namespace framehold::cli
