// framehold's command line: the options that answer and exit (--capture is
// main.cpp's, as it needs the shell).
// Header-only, as the test and benchmark builds of main.cpp compile it too.
#pragma once

#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "internal/common/version.h"

namespace framehold {

namespace args_detail {

inline constexpr const char* kUsage =
    "usage: framehold [--capture | --help | --version]\n"
    "\n"
    "The tray client of Framehold, the screenshot store for games. Pressing the\n"
    "shortcut (f11 unless another is chosen) in any window, a full-screen game\n"
    "too, captures the monitor under that window and uploads it under the\n"
    "game's name. A click on the tray icon opens a small window: the API key,\n"
    "the shortcut, the counters of captures and uploads, the account's storage.\n"
    "There is one framehold per session: starting it again opens the window of\n"
    "the one that runs, which serves desktops without a tray.\n"
    "\n"
    "  --capture      take one capture in the running framehold, as the shortcut\n"
    "                 does (bind it to a key where the shortcut does not reach\n"
    "                 framehold: Wayland windows); exits 1 when none runs\n"
    "  -h, --help     show this help and exit\n"
    "  --version      show the version and exit\n"
    "\n"
    "Files: the shortcut is kept in $XDG_CONFIG_HOME/framehold/config.json\n"
    "(~/.config/framehold/config.json); the API key in the Secret Service, as\n"
    "the item \"Framehold API key\". Log lines go to standard error. Without an\n"
    "X display (DISPLAY, or XWayland) framehold writes one log line and exits 1.\n";

}  // namespace args_detail

// For --help or --version prints the answer and returns 0; for anything else
// given, prints the usage on standard error and returns 2; with no arguments
// returns nothing and the program starts.
inline std::optional<int> AnswerArgs(std::span<const std::string> args) {
  if (args.empty()) return std::nullopt;
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
    std::fputs(args_detail::kUsage, stdout);
    return 0;
  }
  if (args.size() == 1 && args[0] == "--version") {
    const std::string_view version = common::Version();
    std::printf("framehold %.*s\n", static_cast<int>(version.size()), version.data());
    return 0;
  }
  std::fprintf(stderr, "framehold: unknown argument %s\n%s", args[0].c_str(), args_detail::kUsage);
  return 2;
}

}  // namespace framehold
