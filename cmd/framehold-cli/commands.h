// The commands of framehold-cli. Each takes the arguments that follow its
// name and returns the process exit status.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace framehold::cli {

using CommandFn = int (*)(std::span<const std::string> args);

struct Command {
  std::string_view name;
  std::string_view summary;
  CommandFn run;
};

int RunShortcut(std::span<const std::string> args);
int RunFormat(std::span<const std::string> args);
int RunConfig(std::span<const std::string> args);
int RunUpload(std::span<const std::string> args);
int RunUsage(std::span<const std::string> args);
int RunHashes(std::span<const std::string> args);
int RunWindow(std::span<const std::string> args);
int RunGame(std::span<const std::string> args);
int RunCapture(std::span<const std::string> args);
int RunRun(std::span<const std::string> args);
int RunImport(std::span<const std::string> args);
int RunDesktopShortcut(std::span<const std::string> args);

std::span<const Command> Commands();

}  // namespace framehold::cli
