/*
 * Prints the frontmost window and its game name as one JSON object. After the arguments are
 * checked there is no failure path: the command returns kOK even when no window was found, so a
 * script has to look at the fields, not at the exit status.
 */
#include "cmd/framehold-cli/cli.h"
#include "cmd/framehold-cli/commands.h"
#include "internal/window/window.h"

namespace framehold::cli {
namespace {

constexpr std::string_view kWindowHelp =
    "usage: framehold-cli window\n"
    "\n"
    "Reads the frontmost normal window of the X11 session (DISPLAY) and prints\n"
    "{\"title\": T, \"app\": A, \"x\": N, \"y\": N, \"game\": G}: its title, its\n"
    "application's name, its centre in the global display space (origin at the\n"
    "primary monitor's top-left corner) and the game name a capture would be\n"
    "filed under. With no window (or no X display) every field is empty or 0.\n"
    "Under Xwayland it is the X11 window with the keyboard focus; while a native\n"
    "Wayland window is in front, title and app are what the desktop tells of it\n"
    "(sway, KDE Plasma; GNOME tells nothing), and the game may be the one Steam\n"
    "game running.\n";

}  // namespace

int RunWindow(std::span<const std::string> argv) {
  auto args = ParseArgs(argv, {});
  if (!args) return UsageError("window", args.error().Text(), kWindowHelp);
  if (args->help) return Help(kWindowHelp);
  if (!args->positional.empty()) return UsageError("window", "takes no arguments", kWindowHelp);
  // The printed title, app and position come from what Name returns, not straight from Frontmost,
  // so they are the ones that belong to the game name.
  const window::Naming named = window::Name(window::Frontmost(), /*steamNames=*/true);
  nlohmann::ordered_json out;
  out["title"] = named.window.Title;
  out["app"] = named.window.App;
  out["x"] = named.window.X;
  out["y"] = named.window.Y;
  out["game"] = named.game;
  PrintJson(out);
  return kOK;
}

}  // namespace framehold::cli
