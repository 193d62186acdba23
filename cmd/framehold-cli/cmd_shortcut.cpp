
/*
 * Parses one key combination and prints its canonical text and numeric codes as JSON, or the
 * parser's reason when it is not valid.
 */
#include "cmd/framehold-cli/cli.h"
#include "cmd/framehold-cli/commands.h"
#include "internal/shortcut/shortcut.h"

namespace framehold::cli {
namespace {

constexpr std::string_view kShortcutHelp =
    "usage: framehold-cli shortcut TEXT\n"
    "\n"
    "Parses a key combination such as \"ctrl+shift+s\" or \"f11\" and prints\n"
    "{\"text\": CANONICAL, \"modifiers\": [CODE...], \"key\": CODE}: modifier codes\n"
    "(ctrl 4096, alt 2048, shift 512, cmd 256) in input order, macOS virtual key\n"
    "code. A combination that does not parse prints the reason and exits 1.\n";

}  // namespace

int RunShortcut(std::span<const std::string> argv) {
  auto args = ParseArgs(argv, {});
  if (!args) return UsageError("shortcut", args.error().Text(), kShortcutHelp);
  if (args->help) return Help(kShortcutHelp);
  // Exactly one argument is taken, so a combination containing spaces must be quoted in the shell.
  if (args->positional.size() != 1) {
    return UsageError("shortcut", "expected one TEXT argument", kShortcutHelp);
  }
  auto parsed = shortcut::Parse(args->positional[0]);
  if (!parsed) return Failed(parsed.error());
  nlohmann::ordered_json out;
  out["text"] = parsed->Text;
  // The help promises these in input order, so shift+ctrl+s should list 512 before 4096 even
  // though the canonical text puts ctrl first.
  out["modifiers"] = parsed->Modifiers;
  out["key"] = parsed->Key;
  PrintJson(out);
  return kOK;
}

}  // namespace framehold::cli
