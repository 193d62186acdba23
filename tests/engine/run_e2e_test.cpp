// framehold-cli run against framehold-media on a real X server with openbox:
// key presses sent through XTest by xdotool, a real client window in front.
// Run under scripts/with-x11.sh --wm.
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "tests/support/media_address.h"
#include "tests/support/pattern.h"
#include "tests/support/process.h"
#include "tests/x11/testwin_client.h"

namespace framehold::engine::testing {
namespace {

using framehold::testutil::Child;
using framehold::testutil::Matches;
using json = nlohmann::json;
using namespace std::chrono_literals;

constexpr const char* kKey = "e2e-key";

void Xdotool(const std::string& args) {
  const std::string cmd = "xdotool " + args;
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
}

// A TCP port on loopback that takes connections and never answers.
class Silent {
 public:
  Silent() {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (bind(fd_, reinterpret_cast<sockaddr*>(&a), len) != 0 || listen(fd_, 8) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
      throw std::runtime_error("silent server");
    }
    port_ = ntohs(a.sin_port);
  }
  ~Silent() {
    if (conn_ >= 0) close(conn_);
    close(fd_);
  }
  // True once a client has connected (and sent its request, which stays
  // unanswered).
  bool Accepted() {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, 30'000) != 1) return false;
    conn_ = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    return conn_ >= 0;
  }
  std::string URL() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  int fd_ = -1;
  int conn_ = -1;
  int port_ = 0;
};

class Run : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (std::filesystem::temp_directory_path() / "fh-run-XXXXXX").string();
    root_ = mkdtemp(tmpl.data());
    media_ = std::make_unique<Child>(
        std::vector<std::string>{FRAMEHOLD_MEDIA_BIN, "--data", root_ + "/data", "--port", "0"},
        std::vector<std::string>{std::string("FRAMEHOLD_MEDIA_API_KEY=") + kKey},
        root_ + "/media.err");
    const std::string first = media_->ReadLine();
    const auto address = framehold::testutil::ParseListening(first);
    ASSERT_TRUE(address.has_value()) << first << media_->Stderr();
    url_ = address->url;
  }

  void TearDown() override {
    media_->Signal(SIGTERM);
    media_->Wait();
    std::filesystem::remove_all(root_);
  }

  std::unique_ptr<Child> StartRun(const std::string& name, std::vector<std::string> options,
                                  std::string server = {}, std::vector<std::string> env = {}) {
    std::vector<std::string> argv = {FRAMEHOLD_CLI_BIN, "run", "--server",
                                     server.empty() ? url_ : server};
    argv.insert(argv.end(), options.begin(), options.end());
    env.push_back(std::string("FRAMEHOLD_API_KEY=") + kKey);
    env.push_back("XDG_CONFIG_HOME=" + root_ + "/config");
    return std::make_unique<Child>(argv, env, root_ + "/" + name + ".err");
  }

  void Put(const std::string& rel, const std::string& data) {
    const std::filesystem::path p = root_ + "/" + rel;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << data;
  }

  static json Line(Child& c) {
    const std::string line = c.ReadLine();
    if (line.empty()) {
      ADD_FAILURE() << "no line; stderr:\n" << c.Stderr();
      return json();
    }
    return json::parse(line);
  }

  // The service's index: one row per stored upload.
  json Entries() {
    json rows = json::array();
    sqlite3* db = nullptr;
    const std::string path = root_ + "/data/index.db";
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
      sqlite3_stmt* s = nullptr;
      if (sqlite3_prepare_v2(db, "SELECT game_name, mime_type FROM media ORDER BY rowid", -1, &s,
                             nullptr) == SQLITE_OK) {
        while (sqlite3_step(s) == SQLITE_ROW) {
          rows.push_back({{"game_name", reinterpret_cast<const char*>(sqlite3_column_text(s, 0))},
                          {"mime_type", reinterpret_cast<const char*>(sqlite3_column_text(s, 1))}});
        }
      }
      sqlite3_finalize(s);
    }
    sqlite3_close(db);
    return rows;
  }

  std::string root_, url_;
  std::unique_ptr<Child> media_;
};

json Uploaded(const std::string& game) { return {{"result", "uploaded"}, {"game", game}}; }

json WithoutFile(json j) {
  j.erase("file");
  return j;
}

TEST_F(Run, PressesBecomeUploadsNamedAfterTheFrontWindow) {
  testx11::TestWindow win({"--title", "Chess Quest", "--geometry", "400x300+100+100"});
  auto run = StartRun("run", {"--shortcut", "shift+ctrl+G"});
  EXPECT_EQ(Line(*run), (json{{"shortcut", "ctrl+shift+g"}, {"listening", true}}));

  Xdotool("key ctrl+shift+g");
  const json first = Line(*run);
  EXPECT_EQ(WithoutFile(first), Uploaded("Chess Quest"));
  EXPECT_TRUE(Matches(first.value("file", ""), R"(framehold-\d{8}-\d{6}\.png)")) << first;

  // Held past the server's auto-repeat delay: still one capture.
  Xdotool("keydown ctrl+shift+g sleep 1.5 keyup ctrl+shift+g");
  EXPECT_EQ(WithoutFile(Line(*run)), Uploaded("Chess Quest"));
  run->Signal(SIGUSR1);
  EXPECT_EQ(WithoutFile(Line(*run)), Uploaded("Chess Quest"));

  run->Signal(SIGTERM);
  EXPECT_EQ(run->Wait(), 0) << run->Stderr();
  EXPECT_EQ(run->ReadLine(), "");  // no capture more than the three
  // Nothing failed, nothing logged, but where the test machine has no sound
  // server, the one line that says so.
  EXPECT_TRUE(Matches(run->Stderr(), R"((\S+ \S+ capture sound: .*\n)?)")) << run->Stderr();

  const json entries = Entries();
  ASSERT_EQ(entries.size(), 3u) << entries;
  for (const json& e : entries) {
    EXPECT_EQ(e["game_name"], "Chess Quest");
    EXPECT_EQ(e["mime_type"], "image/png");
  }
}

// A window whose process runs with SteamAppId in its environment, as Steam
// starts games.
std::unique_ptr<testx11::TestWindow> SteamWindow(const char* appid,
                                                 const std::vector<std::string>& args) {
  if (appid != nullptr) ::setenv("SteamAppId", appid, 1);
  auto w = std::make_unique<testx11::TestWindow>(args);
  ::unsetenv("SteamAppId");
  return w;
}

TEST_F(Run, SteamGamesAreFiledUnderTheirStoreNames) {
  // Steam under ~/.steam/steam with a second library elsewhere; one game in
  // each, one of them with a manifest that does not parse.
  const std::string steam = root_ + "/home/.steam/steam";
  Put("home/.steam/steam/steamapps/libraryfolders.vdf",
      "\"libraryfolders\"\n{\n\t\"0\"\n\t{\n\t\t\"path\"\t\t\"" + steam +
          "\"\n\t}\n\t\"1\"\n\t{\n\t\t\"path\"\t\t\"" + root_ + "/games\"\n\t}\n}\n");
  Put("games/steamapps/appmanifest_1245620.acf",
      "\"AppState\"\n{\n\t\"appid\"\t\t\"1245620\"\n\t\"name\"\t\t\"ELDEN RING\"\n}\n");
  Put("home/.steam/steam/steamapps/appmanifest_440.acf", "\"AppState\" { \"appid\" \"440\" ");
  auto run = StartRun("run", {"--shortcut", "ctrl+alt+j"}, {}, {"HOME=" + root_ + "/home"});
  EXPECT_EQ(Line(*run), (json{{"shortcut", "ctrl+alt+j"}, {"listening", true}}));

  const struct {
    const char* appid;
    const char* title;
    const char* game;
  } cases[] = {
      {"1245620", "eldenring.exe", "ELDEN RING"},         // the manifest's name, not the title
      {nullptr, "Chess Quest - Level 2", "Chess Quest"},  // not Steam's: the title rule
      {"440", "Fortress | Lobby", "Fortress"},            // broken manifest: the title rule
      {"730", "cs2 - Vulkan", "cs2"},                     // no manifest anywhere
  };
  for (const auto& c : cases) {
    auto win = SteamWindow(c.appid, {"--title", c.title, "--pid", "--geometry", "300x200+200+200"});
    run->Signal(SIGUSR1);
    EXPECT_EQ(WithoutFile(Line(*run)), Uploaded(c.game)) << c.title;
  }
  run->Signal(SIGTERM);
  EXPECT_EQ(run->Wait(), 0) << run->Stderr();

  // Turned off in the configuration: the title rule for Steam games too.
  Put("config/framehold/config.json", "{\"steam_names\": false}");
  auto off = StartRun("off", {"--shortcut", "ctrl+alt+j"}, {}, {"HOME=" + root_ + "/home"});
  EXPECT_EQ(Line(*off), (json{{"shortcut", "ctrl+alt+j"}, {"listening", true}}));
  auto win = SteamWindow("1245620",
                         {"--title", "eldenring.exe", "--pid", "--geometry", "300x200+200+200"});
  off->Signal(SIGUSR1);
  EXPECT_EQ(WithoutFile(Line(*off)), Uploaded("eldenring.exe"));
  off->Signal(SIGTERM);
  EXPECT_EQ(off->Wait(), 0) << off->Stderr();
}

TEST_F(Run, SecondRunWithTheSameShortcutIsRefusedButStillCapturesOnSIGUSR1) {
  testx11::TestWindow win({"--title", "Star Miner", "--geometry", "300x200+500+400"});
  // No --shortcut and no configuration file: the default combination.
  auto first = StartRun("first", {});
  EXPECT_EQ(Line(*first), (json{{"shortcut", "f11"}, {"listening", true}}));
  auto second = StartRun("second", {});
  EXPECT_EQ(Line(*second), (json{{"shortcut", "f11"}, {"listening", false}}));
  const std::string err = second->Stderr();
  EXPECT_NE(err.find(" f11 is not listening: hotkey: failed to register, another application "
                     "holds this combination\n"),
            std::string::npos)
      << err;

  Xdotool("key F11");
  EXPECT_EQ(WithoutFile(Line(*first)), Uploaded("Star Miner"));
  second->Signal(SIGUSR1);
  EXPECT_EQ(WithoutFile(Line(*second)), Uploaded("Star Miner"));

  for (Child* c : {first.get(), second.get()}) {
    c->Signal(SIGTERM);
    EXPECT_EQ(c->Wait(), 0);
    EXPECT_EQ(c->ReadLine(), "");
  }
  EXPECT_EQ(Entries().size(), 2u);
}

TEST_F(Run, StopEndsAWaitBeforeARetry) {
  // A port nobody listens on: every attempt fails at once.
  std::string closed;
  {
    Silent s;
    closed = s.URL();
  }
  auto run = StartRun("run", {"--shortcut", "ctrl+alt+h"}, closed);
  EXPECT_EQ(Line(*run)["listening"], true);
  // Both pending at once are taken lowest number first: SIGUSR1, then
  // SIGTERM. Whether the stop comes before or after the first attempt, the
  // attempt is made and the wait after it is cut short.
  run->Signal(SIGUSR1);
  run->Signal(SIGTERM);
  EXPECT_EQ(Line(*run)["result"], "stopped");
  EXPECT_EQ(run->Wait(), 0);
}

TEST_F(Run, SecondSignalExitsAtOnceWhileAnUploadIsInFlight) {
  Silent silent;
  auto run = StartRun("run", {"--shortcut", "ctrl+alt+h"}, silent.URL());
  EXPECT_EQ(Line(*run)["listening"], true);
  run->Signal(SIGUSR1);
  ASSERT_TRUE(silent.Accepted());
  run->Signal(SIGTERM);
  // The upload hangs on the silent server, so the first signal leaves the
  // program waiting for it; the second ends it.
  EXPECT_EQ(run->ReadLine(500ms), "");
  run->Signal(SIGTERM);
  EXPECT_EQ(run->Wait(), 1);
  EXPECT_NE(run->Stderr().find("exiting with captures in flight"), std::string::npos);
}

TEST_F(Run, WithoutAnAPIKeyExplainsAndFails) {
  auto run = std::make_unique<Child>(
      std::vector<std::string>{FRAMEHOLD_CLI_BIN, "run", "--server", url_},
      std::vector<std::string>{"FRAMEHOLD_API_KEY=", "XDG_CONFIG_HOME=" + root_ + "/config"},
      root_ + "/nokey.err");
  EXPECT_EQ(run->Wait(), 1);
  EXPECT_EQ(run->ReadLine(), "");
  EXPECT_NE(run->Stderr().find("API key"), std::string::npos) << run->Stderr();
}

}  // namespace
}  // namespace framehold::engine::testing
