// framehold-cli links only what its quick commands need (capture, window,
// shortcut), so that a process started for one capture does not load
// libcurl, libsecret and GIO with the fifty libraries behind them, whose
// relocation alone costs tens of milliseconds. The commands that talk to the
// media service or the credential store run in framehold-cli-full, the same
// program with every command, built beside it: this process becomes that one
// (same process id, arguments and descriptors).
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "cmd/framehold-cli/cli.h"
#include "cmd/framehold-cli/commands.h"
#include "internal/common/syserror.h"

namespace framehold::cli {
namespace {

int Forward(const char* command, std::span<const std::string> args) {
  std::string self(4096, '\0');
  const ssize_t n = readlink("/proc/self/exe", self.data(), self.size());
  if (n <= 0 || static_cast<std::size_t>(n) >= self.size()) {
    return Failed(common::SysError("find", "/proc/self/exe", errno));
  }
  self.resize(static_cast<std::size_t>(n));
  const std::string full = self.substr(0, self.rfind('/') + 1) + "framehold-cli-full";
  std::vector<std::string> argv = {"framehold-cli", command};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> cargv;
  for (std::string& a : argv) cargv.push_back(a.data());
  cargv.push_back(nullptr);
  execv(full.c_str(), cargv.data());
  return Failed(common::SysError("run", full, errno));
}

}  // namespace

int RunConfig(std::span<const std::string> args) { return Forward("config", args); }
int RunUpload(std::span<const std::string> args) { return Forward("upload", args); }
int RunUsage(std::span<const std::string> args) { return Forward("usage", args); }
int RunHashes(std::span<const std::string> args) { return Forward("hashes", args); }
int RunRun(std::span<const std::string> args) { return Forward("run", args); }
int RunImport(std::span<const std::string> args) { return Forward("import", args); }
int RunDesktopShortcut(std::span<const std::string> args) {
  return Forward("desktop-shortcut", args);
}

}  // namespace framehold::cli
