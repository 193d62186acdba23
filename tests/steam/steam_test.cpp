// Steam's files and processes: the app id a process runs as (over a made-up
// /proc), store names from the manifests of several libraries, and the
// user's Steam folders.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "internal/steam/library.h"
#include "internal/steam/process.h"

namespace framehold::steam {
namespace {

using namespace std::string_literals;

class Dir : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (std::filesystem::temp_directory_path() / "fh-steam-XXXXXX").string();
    root_ = mkdtemp(tmpl.data());
  }
  void TearDown() override { std::filesystem::remove_all(root_); }

  void Put(const std::string& rel, const std::string& data) {
    const std::filesystem::path p = root_ + "/" + rel;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << data;
  }
  // One process of the made-up /proc: its parent and its environment.
  void Process(int pid, const std::string& comm, int ppid, const std::string& environ) {
    const std::string dir = "proc/" + std::to_string(pid);
    Put(dir + "/stat", std::to_string(pid) + " (" + comm + ") S " + std::to_string(ppid) +
                           " 1 1 0 -1 4194560 100 0 0 0\n");
    Put(dir + "/environ", environ);
  }

  std::string root_;
};

TEST_F(Dir, AppIdComesFromTheProcessOrItsNearestAncestor) {
  Process(50, "reaper", 40, "HOME=/h\0SteamGameId=13\0SteamAppId=620\0"s);
  Process(40, "steam", 1, "HOME=/h\0SteamAppId=999\0"s);
  Process(100, "game (x) S 7", 50, "HOME=/h\0"s);          // a name that looks like more fields
  Process(110, "launcher", 100, "SteamAppId=1245620\0"s);  // nearer wins over 50's
  Process(200, "proton", 1, "SteamAppId=0\0SteamGameId=9000\0"s);
  Process(300, "chess", 1, "DISPLAY=:1\0"s);
  Process(400, "hidden", 50, "");  // another user's: environ reads as nothing
  Process(500, "a", 501, "");      // a loop in the parents ends
  Process(501, "b", 500, "");
  Process(600, "odd", 1, "SteamAppId=../1\0SteamGameId=12a\0"s);
  const struct {
    int pid;
    std::string want;
  } cases[] = {{50, "620"},  {100, "620"}, {110, "1245620"}, {200, "9000"}, {300, ""},
               {400, "620"}, {500, ""},    {600, ""},        {12345, ""},   {0, ""}};
  for (const auto& c : cases) {
    EXPECT_EQ(AppIdOfProcess(c.pid, root_ + "/proc"), c.want) << c.pid;
  }
}

// The one game a user runs, whatever window is in front: its launcher,
// wrapper and game processes all carry its id; two games, or none, name
// nothing.
TEST_F(Dir, RunningGameIsTheOneAppIdThatTheUsersProcessesCarry) {
  struct Proc {
    int pid;
    std::string environ;
  };
  const struct {
    const char* what;
    std::vector<Proc> procs;
    std::string want;
  } cases[] = {
      {"no game", {{1, "HOME=/h\0"s}, {20, ""}}, ""},
      {"one game in three processes",
       {{1, "HOME=/h\0"s},
        {30, "SteamAppId=620\0"s},
        {31, "SteamGameId=620\0"s},
        {32, "X=1\0SteamAppId=620\0"s}},
       "620"},
      {"two games", {{30, "SteamAppId=620\0"s}, {40, "SteamAppId=440\0"s}}, ""},
      {"ids that are none", {{30, "SteamAppId=0\0"s}, {31, "SteamGameId=1a\0"s}}, ""},
  };
  for (const auto& c : cases) {
    std::filesystem::remove_all(root_ + "/proc");
    Put("proc/self", "");  // not a process
    for (const Proc& p : c.procs) Put("proc/" + std::to_string(p.pid) + "/environ", p.environ);
    EXPECT_EQ(RunningAppId(root_ + "/proc", ::getuid()), c.want) << c.what;
  }
  // Another user's processes do not count.
  EXPECT_EQ(RunningAppId(root_ + "/proc", ::getuid() + 1), "");
}

TEST_F(Dir, AppNamesFromManifestsInEveryLibraryOfEveryRoot) {
  const std::string steam = root_ + "/home/.local/share/Steam";
  const std::string second = root_ + "/games/SteamLibrary";
  const std::string flatpak = root_ + "/home/.var/app/com.valvesoftware.Steam/.local/share/Steam";
  Put("home/.local/share/Steam/steamapps/libraryfolders.vdf",
      "\"libraryfolders\"\n{\n\t\"0\"\n\t{\n\t\t\"path\"\t\t\"" + steam +
          "\"\n\t}\n\t\"1\"\n\t{\n\t\t\"path\"\t\t\"" + second + "\"\n\t}\n}\n");
  Put("home/.local/share/Steam/steamapps/appmanifest_620.acf",
      "\"AppState\"\n{\n\t\"appid\"\t\t\"620\"\n\t\"name\"\t\t\"Portal 2\"\n}\n");
  Put("games/SteamLibrary/steamapps/appmanifest_1245620.acf",
      "\"AppState\" { \"appid\" \"1245620\" \"name\" \"ELDEN RING\" }");
  Put("games/SteamLibrary/steamapps/appmanifest_440.acf", "\"AppState\" { \"name\" ");
  Put("games/SteamLibrary/steamapps/appmanifest_570.acf",
      "\"AppState\" { \"appid\" \"571\" \"name\" \"Wrong\" }");
  // The Flatpak's Steam has its own libraries: a game only there is found,
  // and a broken manifest in the first root does not hide a good one later.
  Put("home/.var/app/com.valvesoftware.Steam/.local/share/Steam/steamapps/appmanifest_440.acf",
      "\"AppState\" { \"appid\" \"440\" \"name\" \"Team Fortress 2\" }");
  Put("home/.var/app/com.valvesoftware.Steam/.local/share/Steam/steamapps/appmanifest_730.acf",
      "\"AppState\" { \"appid\" \"730\" \"name\" \"Counter-Strike 2\" }");

  const std::vector<std::string> roots = {steam, flatpak};
  const std::pair<std::string, std::string> cases[] = {{"620", "Portal 2"},
                                                       {"1245620", "ELDEN RING"},
                                                       {"440", "Team Fortress 2"},
                                                       {"730", "Counter-Strike 2"},
                                                       {"570", ""},
                                                       {"9", ""},
                                                       {"../620", ""},
                                                       {"", ""}};
  for (const auto& [appid, want] : cases) EXPECT_EQ(AppName(roots, appid), want) << appid;
  EXPECT_EQ(AppName(std::vector<std::string>{}, "620"), "");
  EXPECT_EQ(Libraries(steam), (std::vector<std::string>{steam, second}));
}

TEST_F(Dir, UserRootsAreTheUsualFoldersThatExistEachOnce) {
  const std::string home = root_ + "/home";
  std::filesystem::create_directories(home + "/.local/share/Steam");
  std::filesystem::create_directories(home + "/.steam");
  std::filesystem::create_directory_symlink(home + "/.local/share/Steam", home + "/.steam/steam");
  std::filesystem::create_directories(home +
                                      "/.var/app/com.valvesoftware.Steam/.local/share/Steam");
  std::filesystem::create_directories(root_ + "/data/Steam");

  EXPECT_EQ(
      UserRoots(home, ""),
      (std::vector<std::string>{home + "/.steam/steam",
                                home + "/.var/app/com.valvesoftware.Steam/.local/share/Steam"}));
  // An absolute XDG_DATA_HOME stands for ~/.local/share; a relative one does not.
  EXPECT_EQ(
      UserRoots(home, root_ + "/data"),
      (std::vector<std::string>{home + "/.steam/steam", root_ + "/data/Steam",
                                home + "/.var/app/com.valvesoftware.Steam/.local/share/Steam"}));
  EXPECT_EQ(UserRoots(home, "data").size(), 2u);
  EXPECT_EQ(UserRoots("", ""), std::vector<std::string>{});
}

}  // namespace
}  // namespace framehold::steam
