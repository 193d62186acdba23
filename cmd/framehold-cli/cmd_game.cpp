/*
 * Prints the game name that window::Active derives from a title and an application name given as
 * options, with no real window involved.
 */
#include <cstdio>

#include "cmd/framehold-cli/cli.h"
#include "cmd/framehold-cli/commands.h"
#include "internal/window/window.h"

namespace framehold::cli {
namespace {

constexpr std::string_view kGameHelp =
    "usage: framehold-cli game [--title T] [--app A]\n"
    "\n"
    "Prints on one line the game name for a window title and application name:\n"
    "the title with white space trimmed and everything from the first \" — \"\n"
    "(else \" – \", \" - \", \" | \") on removed; when that leaves nothing, the\n"
    "application name cleaned the same way. Either text may be empty or left out.\n";

}  // namespace

int RunGame(std::span<const std::string> argv) {
  auto args = ParseArgs(argv, {"--title", "--app"});
  if (!args) return UsageError("game", args.error().Text(), kGameHelp);
  if (args->help) return Help(kGameHelp);
  // Words that belong to no option are refused, for instance the rest of a title that was not
  // quoted in the shell.
  if (!args->positional.empty()) {
    return UsageError("game", "unexpected argument " + args->positional[0], kGameHelp);
  }
  // A missing option and an empty one both become the empty string, so Game sees no difference
  // between them.
  window::Active active{.Title = args->Get("--title").value_or(""),
                        .App = args->Get("--app").value_or("")};
  std::string line = active.Game() + '\n';
  std::fwrite(line.data(), 1, line.size(), stdout);
  return kOK;
}

}  // namespace framehold::cli
