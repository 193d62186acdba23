/*
 * Holds the one table that ties a command's name to its summary and function; main prints it as
 * the usage text and searches it to run a command. forward.cpp passes the same names as text to
 * framehold-cli-full, so a name changed here must change there too.
 */
#include "cmd/framehold-cli/commands.h"

namespace framehold::cli {

std::span<const Command> Commands() {
  // Static storage lets the returned span outlive the call.
  static constexpr Command kCommands[] = {
      {"shortcut", "parse a key combination and print it as JSON", RunShortcut},
      {"format", "print the canonical text of a key combination", RunFormat},
      {"config", "show or change the stored configuration", RunConfig},
      {"upload", "upload a file to the media service", RunUpload},
      {"usage", "print the account's storage usage", RunUsage},
      {"hashes", "print the hashes of the stored media", RunHashes},
      {"window", "print the frontmost window and its game name", RunWindow},
      {"game", "print the game name for a window title and application", RunGame},
      {"capture", "capture the display under a point as PNG", RunCapture},
      {"run", "listen for the shortcut and capture without a tray", RunRun},
      {"import", "upload the screenshots in folders, each once, under its game", RunImport},
      {"desktop-shortcut", "add, show or remove the capture shortcut in GNOME's settings",
       RunDesktopShortcut},
  };
  return kCommands;
}

}  // namespace framehold::cli
