// framehold-cli: the command-line companion of Framehold, for scripts,
// headless sessions and tests.
#include <cstdio>
#include <string>
#include <vector>

#include "cmd/framehold-cli/cli.h"
#include "cmd/framehold-cli/commands.h"
#include "internal/common/version.h"

namespace {

// The caller picks the stream: stdout when help was asked for, stderr after a mistake, so that a
// script reading the output does not take the usage text for a result.
void PrintUsage(std::FILE* out) {
  std::fputs(
      "usage: framehold-cli COMMAND [ARGS...]\n"
      "       framehold-cli COMMAND --help\n"
      "       framehold-cli --version\n\n"
      "commands:\n",
      out);
  for (const auto& c : framehold::cli::Commands()) {
    // A string_view need not end in a null byte, so its length is passed as the precision. Names
    // are padded to 10 columns; a longer one such as desktop-shortcut, with 16, is not cut but
    // pushes its summary to the right.
    std::fprintf(out, "  %-10.*s %.*s\n", static_cast<int>(c.name.size()), c.name.data(),
                 static_cast<int>(c.summary.size()), c.summary.data());
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) {
    PrintUsage(stderr);
    return framehold::cli::kUsage;
  }
  if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
    PrintUsage(stdout);
    return framehold::cli::kOK;
  }
  if (args[0] == "--version") {
    const std::string_view version = framehold::common::Version();
    std::printf("framehold-cli %.*s\n", static_cast<int>(version.size()), version.data());
    return framehold::cli::kOK;
  }
  for (const auto& c : framehold::cli::Commands()) {
    if (c.name == args[0]) {
      // The command gets only what follows its name.
      return c.run(std::span<const std::string>(args).subspan(1));
    }
  }
  std::fprintf(stderr, "framehold-cli: unknown command %s\n", args[0].c_str());
  PrintUsage(stderr);
  return framehold::cli::kUsage;
}
