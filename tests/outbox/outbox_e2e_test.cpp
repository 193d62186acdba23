// framehold-cli run with the outbox, against framehold-media, on a real X
// server with openbox; presses through SIGUSR1. Run under scripts/with-x11.sh
// --wm.
#include <signal.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "internal/common/timefmt.h"
#include "tests/outbox/media.h"
#include "tests/support/loopback_server.h"
#include "tests/support/process.h"
#include "tests/x11/testwin_client.h"

namespace framehold::outbox::testing {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using testutil::Child;
using namespace std::chrono_literals;

constexpr const char* kKey = "e2e-outbox-key";

class RunOutbox : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "fh-outbox-run-XXXXXX").string();
    root_ = ::mkdtemp(tmpl.data());
    fs::create_directories(root_ + "/state");
    fs::create_directories(root_ + "/config/framehold");
  }
  void TearDown() override { fs::remove_all(root_); }

  void Settings(const std::string& text) {
    std::ofstream(root_ + "/config/framehold/config.json") << text;
  }

  std::unique_ptr<Child> StartRun(const std::string& url) {
    auto run =
        std::make_unique<Child>(std::vector<std::string>{FRAMEHOLD_CLI_BIN, "run", "--server", url,
                                                         "--shortcut", "ctrl+alt+k"},
                                std::vector<std::string>{std::string("FRAMEHOLD_API_KEY=") + kKey,
                                                         "XDG_CONFIG_HOME=" + root_ + "/config",
                                                         "XDG_STATE_HOME=" + root_ + "/state"},
                                root_ + "/run.err");
    const std::string hello = run->ReadLine();
    EXPECT_EQ(json::parse(hello.empty() ? "null" : hello)["listening"], true) << run->Stderr();
    return run;
  }

  static json Line(Child& c, std::chrono::milliseconds patience = 60s) {
    const std::string line = c.ReadLine(patience);
    if (line.empty()) {
      ADD_FAILURE() << "no line; stderr:\n" << c.Stderr();
      return json::object();
    }
    return json::parse(line);
  }

  std::string root_;
};

// 20 presses while the service is away for a minute: each failed capture is
// kept, and once the service is back, all 20 arrive, each once, under its own
// game and capture time, on the outbox's own schedule (30 s, then 60 s).
TEST_F(RunOutbox, PressesDuringAnOutageAllArriveOnceAfterIt) {
  Settings("{\"keep_unsent\": true}");
  Media media(root_, kKey);
  const char* games[] = {"Chess Quest", "Star Miner", "Road Rage", "Deep Sea"};
  std::vector<std::unique_ptr<testx11::TestWindow>> windows;
  for (int i = 0; i < 4; ++i) {
    windows.push_back(std::make_unique<testx11::TestWindow>(std::vector<std::string>{
        "--title", games[i], "--geometry",
        "300x200+" + std::to_string(50 + 100 * i) + "+" + std::to_string(50 + 60 * i)}));
  }
  auto run = StartRun(media.URL());

  media.Stop();
  const auto outage = std::chrono::steady_clock::now();
  std::vector<std::pair<std::string, std::int64_t>> pressed;  // game, Unix seconds
  for (int i = 0; i < 20; ++i) {
    windows[static_cast<std::size_t>(i % 4)]->Command("activate");
    pressed.emplace_back(games[i % 4], common::ZonedTime::Now().unix_seconds);
    run->Signal(SIGUSR1);
    std::this_thread::sleep_for(2500ms);
  }
  for (int i = 0; i < 20; ++i) {
    const json line = Line(*run);
    EXPECT_EQ(line.value("result", ""), "failed") << line;
    EXPECT_NE(line.value("error", "").find("; kept in " + root_ + "/state/framehold/outbox"),
              std::string::npos)
        << line;
  }
  std::this_thread::sleep_until(outage + 60s);
  media.Restart();

  json stored;
  for (int i = 0; i < 240 && stored.size() < 20; ++i) {
    std::this_thread::sleep_for(1s);
    stored = media.Entries();
  }
  std::this_thread::sleep_for(2s);  // and nothing more after them
  stored = media.Entries();
  ASSERT_EQ(stored.size(), 20u) << stored << run->Stderr();
  std::vector<std::pair<std::int64_t, std::string>> got;
  for (const json& e : stored) {
    auto at = common::ParseRfc3339(e["captured_at"].get<std::string>());
    ASSERT_TRUE(at.has_value()) << e;
    got.emplace_back(at->unix_seconds, e["game"].get<std::string>());
  }
  std::sort(got.begin(), got.end());
  // Each under its own press's time, not the time it was sent (a minute
  // later at least): with room for a capture that starts late on a loaded
  // machine or under a sanitizer.
  for (std::size_t i = 0; i < 20; ++i) {
    EXPECT_EQ(got[i].second, pressed[i].first) << i;
    EXPECT_NEAR(static_cast<double>(got[i].first), static_cast<double>(pressed[i].second), 10.0)
        << i;
  }
  EXPECT_TRUE(fs::is_empty(root_ + "/state/framehold/outbox"));
  run->Signal(SIGTERM);
  EXPECT_EQ(run->Wait(), 0) << run->Stderr();
}

// What stopping would drop is kept: a capture waiting between attempts when
// the program is stopped, and one whose upload is still under way when a
// second signal ends it at once.
TEST_F(RunOutbox, WhatStoppingWouldDropIsKept) {
  Settings("{\"keep_unsent\": true}");
  testx11::TestWindow win({"--title", "Last Level", "--geometry", "300x200+100+100"});
  for (const bool inFlight : {false, true}) {
    SCOPED_TRACE(inFlight ? "upload under way" : "waiting to retry");
    fs::remove_all(root_ + "/state/framehold");
    std::atomic<bool> asked{false}, release{false};
    testutil::LoopbackServer service([&](const std::string&) {
      asked = true;
      for (int i = 0; i < 600 && !release; ++i) std::this_thread::sleep_for(50ms);
      return testutil::HttpReply(503, "{\"message\": \"down\"}");
    });
    std::string closed;
    {
      Media media(root_, kKey);
      closed = media.URL();
    }
    auto run = StartRun(inFlight ? service.URL() : closed);
    run->Signal(SIGUSR1);
    if (inFlight) {
      for (int i = 0; i < 400 && !asked; ++i) std::this_thread::sleep_for(25ms);
      ASSERT_TRUE(asked);
      run->Signal(SIGTERM);
      std::this_thread::sleep_for(300ms);
      run->Signal(SIGTERM);
      EXPECT_EQ(run->Wait(), 1);
    } else {
      run->Signal(SIGTERM);
      EXPECT_EQ(Line(*run).value("result", ""), "stopped");
      EXPECT_EQ(run->Wait(), 0);
    }
    release = true;
    const testutil::RunResult listed =
        testutil::Run({FRAMEHOLD_CLI_BIN, "outbox"}, {"XDG_STATE_HOME=" + root_ + "/state"});
    ASSERT_EQ(listed.exit, 0) << listed.err;
    const json entries = json::parse(listed.out);
    ASSERT_EQ(entries.size(), 1u) << entries << run->Stderr();
    EXPECT_EQ(entries[0]["game"], "Last Level");
  }
}

// Off (the default): failures write nothing at all under the state folder,
// and the first lost capture of the run, only the first, says how to keep
// such captures.
TEST_F(RunOutbox, OffWritesNothingAndHintsOnce) {
  std::string closed;
  {
    Media media(root_, kKey);
    closed = media.URL();
  }
  const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(::inotify_add_watch(watch, (root_ + "/state").c_str(),
                                IN_CREATE | IN_MOVED_TO | IN_MODIFY | IN_ATTRIB),
            0);
  testx11::TestWindow win({"--title", "Quiet Game", "--geometry", "300x200+100+100"});
  auto run = StartRun(closed);
  run->Signal(SIGUSR1);
  std::this_thread::sleep_for(1s);
  run->Signal(SIGUSR1);
  std::vector<std::string> errors;
  for (int i = 0; i < 2; ++i) errors.push_back(Line(*run).value("error", ""));
  const std::string hint = "can be kept and sent later";
  EXPECT_NE(errors[0].find(hint), std::string::npos) << errors[0];
  EXPECT_EQ(errors[1].find(hint), std::string::npos) << errors[1];
  run->Signal(SIGTERM);
  EXPECT_EQ(run->Wait(), 0);
  char events[4096];
  EXPECT_LE(::read(watch, events, sizeof events), 0) << "something was written";
  ::close(watch);
  EXPECT_TRUE(fs::is_empty(root_ + "/state"));
}

}  // namespace
}  // namespace framehold::outbox::testing
