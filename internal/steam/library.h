// Steam's own files: which library folders a Steam installation has
// (<root>/steamapps/libraryfolders.vdf) and the store name of an app from its
// manifest (<library>/steamapps/appmanifest_<appid>.acf). Import names Steam
// screenshots with them, and a live capture a Steam game's window.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace framehold::steam {

// Where Steam keeps a screenshot: <root>/userdata/<user>/760/remote/<appid>/screenshots/.
struct Screenshot {
  std::string root;   // the Steam folder that holds "userdata"
  std::string appid;  // decimal digits
};

// The Steam folder and app id when path lies in a screenshots folder of the
// layout above (the last such place in the path counts).
std::optional<Screenshot> ScreenshotLayout(std::string_view path);

// The library folders of a Steam root: the root itself first, then those that
// its libraryfolders.vdf lists, each once.
std::vector<std::string> Libraries(const std::string& root);

// The app's store name from the first library, over all roots in order, that
// has a readable manifest naming it; "" when none has. appid must be decimal
// digits, else "" (it becomes part of a file name).
std::string AppName(std::span<const std::string> roots, std::string_view appid);

// The Steam installations of this user that exist: ~/.steam/steam,
// $XDG_DATA_HOME/Steam (~/.local/share/Steam) and the Flatpak's
// ~/.var/app/com.valvesoftware.Steam/.local/share/Steam, in that order, each
// real folder once (~/.steam/steam usually links to one of the others).
std::vector<std::string> UserRoots();
std::vector<std::string> UserRoots(std::string_view home, std::string_view xdgDataHome);

// AppName for screenshots under one root, keeping what it read: an import
// asks for the same few games thousands of times. Safe from many threads.
class Names {
 public:
  std::string Name(const Screenshot& shot);

 private:
  std::mutex mu_;
  std::map<std::string, std::vector<std::string>> libraries_;         // by root
  std::map<std::pair<std::string, std::string>, std::string> names_;  // by root and appid
};

}  // namespace framehold::steam
