// Game names of Steam screenshots. Steam keeps them under
// <root>/userdata/<user>/760/remote/<appid>/screenshots/; the name of <appid>
// is in steamapps/appmanifest_<appid>.acf of whichever library folder holds
// the game, and <root>/steamapps/libraryfolders.vdf lists those folders.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace framehold::importer {

struct SteamShot {
  std::string root;   // the Steam folder that holds "userdata"
  std::string appid;  // decimal digits
};

// The Steam folder and app id when path lies in a screenshots folder of the
// layout above (the last such place in the path counts).
std::optional<SteamShot> SteamLayout(std::string_view path);

// Looks names up and keeps what it read; safe to use from many threads.
class SteamNames {
 public:
  // The game's name, or "" when no library folder has a readable manifest
  // for it.
  std::string Name(const SteamShot& shot);

 private:
  std::vector<std::string> Libraries(const std::string& root);  // under mu_

  std::mutex mu_;
  std::map<std::string, std::vector<std::string>> libraries_;         // by root
  std::map<std::pair<std::string, std::string>, std::string> names_;  // by root and appid
};

}  // namespace framehold::importer
