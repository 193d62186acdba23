/*
 * Shows, adds or removes one shortcut entry in the keyboard settings of the desktop the command
 * runs on. Arguments are checked before the desktop is looked up, and an unsupported desktop ends
 * the command before any action. All three actions then meet in one Show call, so the JSON gives
 * the entry as read back after the change and not as it was asked for. An error at any step
 * returns before that JSON is printed.
 */
#include "cmd/framehold-cli/cli.h"
#include "cmd/framehold-cli/commands.h"
#include "internal/config/config.h"
#include "internal/hotkey/desktop_shortcut.h"

namespace framehold::cli {
namespace {

constexpr std::string_view kDesktopShortcutHelp =
    "usage: framehold-cli desktop-shortcut show|add|remove\n"
    "\n"
    "Framehold's command trigger (framehold's capture option, which asks the\n"
    "running framehold for one capture) as a custom shortcut in GNOME's keyboard\n"
    "settings, for Wayland windows on GNOME before 48, which binds no global\n"
    "shortcut for applications. Only Framehold's own entry is written.\n"
    "\n"
    "  show    print {\"desktop\": D, \"added\": BOOL, \"binding\": B, \"command\": C}\n"
    "  add     add the entry on the configured shortcut (f11 unless another is\n"
    "          set), or move it there; then show\n"
    "  remove  remove the entry; then show\n"
    "\n"
    "Framehold keeps an added entry on its shortcut when the shortcut changes\n"
    "(the window's recorder, framehold-cli config set-shortcut). On other\n"
    "desktops the command fails: bind the command trigger in their own keyboard\n"
    "settings (README: The shortcut on Wayland).\n";

}  // namespace

int RunDesktopShortcut(std::span<const std::string> argv) {
  auto args = ParseArgs(argv, {});
  if (!args) return UsageError("desktop-shortcut", args.error().Text(), kDesktopShortcutHelp);
  if (args->help) return Help(kDesktopShortcutHelp);
  const auto& pos = args->positional;
  // The size test comes first, so pos[0] is read only when exactly one word was given; no word and
  // two words both get the same usage error.
  if (pos.size() != 1 || (pos[0] != "show" && pos[0] != "add" && pos[0] != "remove")) {
    return UsageError("desktop-shortcut", "takes one of show, add, remove", kDesktopShortcutHelp);
  }
  std::shared_ptr<hotkey::DesktopShortcut> desk = hotkey::DesktopShortcutHere();
  if (!desk) {
    return Failed(common::Error(
        "desktop shortcut: only GNOME's keyboard settings are kept by Framehold; bind "
        "`framehold --capture` in this desktop's own"));
  }
  if (pos[0] == "add") {
    // Only add needs the configured shortcut, so a configuration that fails to load does not stop
    // show or remove here.
    auto cfg = config::Load();
    if (!cfg) return Failed(cfg.error());
    if (auto added = desk->Add(cfg->ShortcutOrDefault()); !added) return Failed(added.error());
  } else if (pos[0] == "remove") {
    if (auto removed = desk->Remove(); !removed) return Failed(removed.error());
  }
  auto entry = desk->Show();
  if (!entry) return Failed(entry.error());
  nlohmann::ordered_json out;
  out["desktop"] = desk->Desktop();
  out["added"] = entry->added;
  out["binding"] = entry->binding;
  out["command"] = entry->command;
  PrintJson(out);
  return kOK;
}

}  // namespace framehold::cli
