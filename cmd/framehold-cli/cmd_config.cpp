/*
 * Shows the stored configuration or changes one setting per call. RunConfig picks the branch by
 * the first positional argument, validates the rest before anything is written, and passes a small
 * change function to Update; the API key takes its own path through ReadKeyLine and SetKey to the
 * credential store. Wrong arguments exit with the usage status, while an unparsable shortcut, an
 * empty key or a failed store exits with the plain failure status.
 */
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <optional>
#include <string>

#include "cmd/framehold-cli/cli.h"
#include "cmd/framehold-cli/commands.h"
#include "internal/common/text.h"
#include "internal/config/config.h"
#include "internal/hotkey/desktop_shortcut.h"
#include "internal/shortcut/shortcut.h"

namespace framehold::cli {
namespace {

constexpr std::string_view kConfigHelp =
    "usage: framehold-cli config\n"
    "       framehold-cli config set-shortcut TEXT\n"
    "       framehold-cli config set-key < FILE\n"
    "       framehold-cli config clear-key\n"
    "       framehold-cli config set-sound on|off\n"
    "       framehold-cli config set-notify failures|all|none\n"
    "       framehold-cli config set-steam-names on|off\n"
    "       framehold-cli config set-keep-unsent on|off\n"
    "\n"
    "Without a subcommand, prints {\"path\": FILE, \"shortcut\": TEXT, \"api_key_set\": BOOL,\n"
    "\"capture_sound\": BOOL, \"notify\": TEXT, \"steam_names\": BOOL, \"keep_unsent\": BOOL}:\n"
    "the configuration\n"
    "file, the shortcut as stored (\"\" for the default f11), whether an API key is\n"
    "stored, and the feedback settings. The key itself is never printed.\n"
    "\n"
    "  set-shortcut TEXT  parse the combination, store its canonical text, print it\n"
    "  set-key            read the API key from one line of standard input (never\n"
    "                     from the command line, where other users could see it)\n"
    "                     and store it in the Secret Service\n"
    "  clear-key          remove the stored API key\n"
    "  set-sound          play the desktop's screen-capture sound at each capture\n"
    "                     (on, the default) or not\n"
    "  set-notify         desktop notifications for captures that failed every\n"
    "                     attempt (failures, the default), also for uploads (all),\n"
    "                     or none\n"
    "  set-steam-names    file a Steam game's captures under its store name (on,\n"
    "                     the default) or under its window title (off)\n"
    "  set-keep-unsent    keep captures that could not be uploaded in\n"
    "                     $XDG_STATE_HOME/framehold/outbox and send them later (on),\n"
    "                     or write nothing of a capture to disk (off, the default)\n"
    "A running framehold takes up a change within a few seconds.\n";

// Reads one line of standard input. On a terminal the typed key is not
// echoed, so it does not stay on the screen.
std::string ReadKeyLine() {
  // An end of input without any text gives an empty string, which the caller rejects.
  std::string line;
  if (::isatty(STDIN_FILENO) == 0) {
    std::getline(std::cin, line);
    return line;
  }
  // The prompt goes to standard error, so standard output stays free of it.
  std::fputs("API key: ", stderr);
  termios old{};
  // The old settings are put back only if they could be read; otherwise the terminal is left
  // untouched and the line is read with whatever echo it has.
  bool restore = ::tcgetattr(STDIN_FILENO, &old) == 0;
  if (restore) {
    termios quiet = old;
    // Clears the echo bit alone, so line editing such as backspace keeps working while the key is
    // typed.
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    ::tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
  }
  std::getline(std::cin, line);
  if (restore) ::tcsetattr(STDIN_FILENO, TCSANOW, &old);
  // The user's Enter was not echoed either, so the cursor is moved to a new line here.
  std::fputs("\n", stderr);
  return line;
}

int Show() {
  auto path = config::Path();
  if (!path) return Failed(path.error());
  auto cfg = config::Load();
  if (!cfg) return Failed(cfg.error());
  nlohmann::ordered_json out;
  out["path"] = *path;
  out["shortcut"] = cfg->Shortcut;
  // Reduces the key to whether one is present; the value itself must not enter the JSON.
  out["api_key_set"] = !cfg->APIKey.empty();
  out["capture_sound"] = cfg->CaptureSound;
  out["notify"] = std::string(config::NotifyText(cfg->Notifications));
  out["steam_names"] = cfg->SteamNames;
  out["keep_unsent"] = cfg->KeepUnsent;
  PrintJson(out);
  return kOK;
}

// Changes the one setting in the file, under the lock that the running
// tray takes too: whatever else is stored stays as it is.
int Update(const config::Change& change) {
  if (auto saved = config::Update(change); !saved) return Failed(saved.error());
  return kOK;
}

// The key goes to the credential store alone. Clearing it also drops an
// "api_key" member that a file from before the store may still hold, which
// would otherwise count as the key again.
int SetKey(const std::string& key) {
  // An empty key means removal, so a caller that stores a key has to rule out the empty string
  // beforehand.
  auto store = config::SystemSecretStore();
  if (!key.empty()) {
    if (auto stored = store->Set(key); !stored) return Failed(stored.error());
    return kOK;
  }
  // The store is cleared first; if that fails, the file is left as it was.
  if (auto removed = store->Remove(); !removed) return Failed(removed.error());
  auto file = config::LoadFile();
  if (file && !file->APIKey.empty()) {
    // The change function does nothing on purpose: OldKey::Drop is what removes the member, and
    // the other settings stay as they are. The file is rewritten only when it really holds a key.
    if (auto dropped = config::Update([](config::Config&) {}, config::OldKey::Drop); !dropped) {
      return Failed(dropped.error());
    }
  }
  return kOK;
}

// Exact, case-sensitive match: "On" or "1" gives nullopt, which the caller turns into a usage
// error.
std::optional<bool> OnOff(std::string_view v) {
  if (v == "on") return true;
  if (v == "off") return false;
  return std::nullopt;
}

}  // namespace

int RunConfig(std::span<const std::string> argv) {
  // No options are declared, so anything with a leading dash other than the help options is a
  // usage error unless it follows "--".
  auto args = ParseArgs(argv, {});
  if (!args) return UsageError("config", args.error().Text(), kConfigHelp);
  if (args->help) return Help(kConfigHelp);
  const auto& pos = args->positional;
  if (pos.empty()) return Show();

  const std::string& sub = pos[0];
  if (sub == "set-shortcut") {
    if (pos.size() != 2) return UsageError("config", "set-shortcut takes one TEXT", kConfigHelp);
    // Parsed before Update runs, so text that is no valid combination leaves the stored shortcut
    // unchanged.
    auto parsed = shortcut::Parse(pos[1]);
    if (!parsed) return Failed(parsed.error());
    int status = Update([&](config::Config& cfg) { cfg.Shortcut = parsed->Text; });
    if (status != kOK) return status;
    // GNOME's entry for Framehold, when the user added one, follows.
    if (auto desk = hotkey::DesktopShortcutHere()) {
      // An entry is rewritten only if it already exists; setting a shortcut never adds one to the
      // desktop on its own. The configuration file has been saved by this point, so a failure here
      // still leaves the new shortcut stored.
      if (auto entry = desk->Show(); entry && entry->added) {
        if (auto added = desk->Add(parsed->Text); !added) return Failed(added.error());
      }
    }
    // Printed last, so a script that finds the canonical text on standard output knows that the
    // desktop entry, if there was one, was updated too.
    std::cout << parsed->Text << '\n' << std::flush;
    return kOK;
  }
  if (sub == "set-key") {
    if (pos.size() != 1) {
      return UsageError("config", "set-key reads the key from standard input, not arguments",
                        kConfigHelp);
    }
    std::string line = ReadKeyLine();
    std::string key(common::TrimSpace(line));
    std::fill(line.begin(), line.end(), '\0');
    // Without this check a blank line or an empty input file would reach SetKey as "" and delete
    // the stored key instead of reporting an error.
    if (key.empty()) return Failed(common::Error("API key is required"));
    int status = SetKey(key);
    std::fill(key.begin(), key.end(), '\0');
    return status;
  }
  if (sub == "clear-key") {
    if (pos.size() != 1) return UsageError("config", "clear-key takes no arguments", kConfigHelp);
    return SetKey("");
  }
  if (sub == "set-sound" || sub == "set-steam-names" || sub == "set-keep-unsent") {
    // A missing value, an extra one and a wrong word all end as nullopt, so one check covers the
    // three.
    std::optional<bool> on = pos.size() == 2 ? OnOff(pos[1]) : std::nullopt;
    if (!on) return UsageError("config", sub + " takes on or off", kConfigHelp);
    // The conditional yields a reference to the chosen member, and the assignment writes through
    // it. KeepUnsent is the fallback arm: another on/off setting needs its own arm here as well as
    // its name in the condition above, or it would change KeepUnsent.
    return Update([&](config::Config& cfg) {
      (sub == "set-sound"         ? cfg.CaptureSound
       : sub == "set-steam-names" ? cfg.SteamNames
                                  : cfg.KeepUnsent) = *on;
    });
  }
  if (sub == "set-notify") {
    // Checks the count and the word together, as the on/off settings do, with ParseNotify deciding
    // which words are valid.
    std::optional<config::Notify> n = pos.size() == 2 ? config::ParseNotify(pos[1]) : std::nullopt;
    if (!n) return UsageError("config", "set-notify takes failures, all or none", kConfigHelp);
    return Update([&](config::Config& cfg) { cfg.Notifications = *n; });
  }
  return UsageError("config", "unknown subcommand " + sub, kConfigHelp);
}

}  // namespace framehold::cli
