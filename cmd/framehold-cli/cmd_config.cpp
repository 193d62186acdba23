#include <cstdio>

#include "cmd/framehold-cli/commands.h"

namespace framehold::cli {

int RunConfig(std::span<const std::string>) {
  std::fputs("framehold-cli config: not available in this build yet\n", stderr);
  return 1;
}

}  // namespace framehold::cli
