// The game a file found on disk is filed under.
#pragma once

#include <string>
#include <string_view>

#include "internal/steam/library.h"

namespace framehold::importer {

// Folder names that say nothing about a game: "Screenshots", "Pictures",
// "Desktop" and the like (any letter case), and dates ("2024", "2024-05",
// "2024-05-31", "20240531", "2024_05_31").
bool IsGenericFolder(std::string_view name);

// Where a file's game name comes from, weakest first.
enum class NameSource { None, Folder, Steam, Given };

struct GameName {
  std::string name;
  NameSource source = NameSource::None;
};

class GameNamer {
 public:
  // `given` (from the command line) names every file when not empty.
  explicit GameNamer(std::string given) : given_(std::move(given)) {}

  // The given name; else the Steam name of a Steam screenshot; else the name
  // of the folder that holds the file unless it is generic; else "" (the
  // upload then carries the folder's label).
  std::string For(std::string_view path) { return Named(path).name; }
  // The same with where the name came from.
  GameName Named(std::string_view path);

 private:
  const std::string given_;
  steam::Names steam_;
};

}  // namespace framehold::importer
