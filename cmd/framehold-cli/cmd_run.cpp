#include <cstdio>

#include "cmd/framehold-cli/commands.h"

namespace framehold::cli {

int RunRun(std::span<const std::string>) {
  std::fputs("framehold-cli run: not available in this build yet\n", stderr);
  return 1;
}

}  // namespace framehold::cli
