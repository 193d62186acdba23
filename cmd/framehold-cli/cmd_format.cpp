/*
 * Prints the canonical text of one key combination, passing the argument to shortcut::Format
 * without parsing or validating it.
 */
#include <cstdio>

#include "cmd/framehold-cli/cli.h"
#include "cmd/framehold-cli/commands.h"
#include "internal/shortcut/shortcut.h"

namespace framehold::cli {
namespace {

constexpr std::string_view kFormatHelp =
    "usage: framehold-cli format TEXT\n"
    "\n"
    "Prints the canonical text of a key combination on one line: modifiers in the\n"
    "order ctrl, alt, shift, cmd, then the key, joined by \"+\". Never fails; the\n"
    "key is not checked (use 'framehold-cli shortcut' for that).\n";

}  // namespace

int RunFormat(std::span<const std::string> argv) {
  auto args = ParseArgs(argv, {});
  if (!args) return UsageError("format", args.error().Text(), kFormatHelp);
  if (args->help) return Help(kFormatHelp);
  // A combination typed with spaces has to be quoted in the shell, because separate words would
  // arrive as several arguments.
  if (args->positional.size() != 1) {
    return UsageError("format", "expected one TEXT argument", kFormatHelp);
  }
  std::string text = shortcut::Format(args->positional[0]);
  text += '\n';
  // Written by length and not as a format string, so a percent sign in TEXT comes out unchanged.
  std::fwrite(text.data(), 1, text.size(), stdout);
  return kOK;
}

}  // namespace framehold::cli
