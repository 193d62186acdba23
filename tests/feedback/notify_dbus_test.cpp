// Notifications through the real session bus to a stand-in notification
// server (notify_standin.py), and the real sound path without a sound server.
// Run under scripts/with-session.sh, which gives a private session bus.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "internal/capture/png.h"
#include "internal/common/log.h"
#include "internal/feedback/feedback.h"
#include "internal/feedback/notifier_dbus.h"
#include "internal/feedback/sound_canberra.h"
#include "internal/feedback/thumbnail.h"
#include "tests/support/process.h"

namespace framehold::feedback {
namespace {

using engine::Progress;
using json = nlohmann::json;
using testutil::Child;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// A 640x360 capture: red on the left half, blue on the right.
std::shared_ptr<const capture::Shot> Shot() {
  const std::uint32_t w = 640, h = 360;
  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(w) * h * 3);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint8_t* p = &rgb[(static_cast<std::size_t>(y) * w + x) * 3];
      p[0] = x < w / 2 ? 255 : 0;
      p[2] = x < w / 2 ? 0 : 255;
    }
  }
  capture::Pixels px{rgb.data(), w, h, static_cast<std::size_t>(w) * 3, capture::PixelFormat::RGB};
  auto png = capture::EncodePNG(px);
  if (!png) throw std::runtime_error(png.error().Text());
  return std::make_shared<const capture::Shot>(capture::Shot{std::move(*png), w, h});
}

std::unique_ptr<Child> StandIn(std::vector<std::string> caps) {
  std::vector<std::string> argv = {"/usr/bin/python3", NOTIFY_STANDIN};
  argv.insert(argv.end(), caps.begin(), caps.end());
  auto c = std::make_unique<Child>(argv, std::vector<std::string>{},
                                   ::testing::TempDir() + "/notify_standin.err");
  if (c->ReadLine() != "ready") {
    ADD_FAILURE() << "stand-in did not start: " << c->Stderr();
  }
  return c;
}

json Next(Child& server) {
  const std::string line = server.ReadLine();
  if (line.empty()) {
    ADD_FAILURE() << "no notification; server stderr: " << server.Stderr();
    return json();
  }
  return json::parse(line);
}

Progress At(engine::Step step, std::string game, std::string error,
            std::shared_ptr<const capture::Shot> shot) {
  return Progress{step, Clock::now(), std::move(game), "f.png", std::move(error), std::move(shot)};
}

TEST(Thumbnail, ScaledToFitInMemory) {
  auto t = MakeThumbnail(*Shot());
  ASSERT_TRUE(t);
  EXPECT_EQ(t->width, kThumbnailSide);
  EXPECT_EQ(t->height, kThumbnailSide * 360 / 640);
  EXPECT_EQ(t->rgb.size(), static_cast<std::size_t>(t->rowstride * t->height));
  const std::size_t row = static_cast<std::size_t>(t->rowstride) * 10;
  const std::uint8_t* left = &t->rgb[row + 3 * 10];
  const std::uint8_t* right = &t->rgb[row + 3 * static_cast<std::size_t>(t->width - 10)];
  EXPECT_EQ((std::vector<int>{left[0], left[1], left[2]}), (std::vector<int>{255, 0, 0}));
  EXPECT_EQ((std::vector<int>{right[0], right[1], right[2]}), (std::vector<int>{0, 0, 255}));
  EXPECT_FALSE(MakeThumbnail(capture::Shot{capture::Bytes(), 0, 0}));
}

TEST(DBus, FailuresAndUploadsReachTheServer) {
  auto server = StandIn({"body", "body-markup", "icon-static"});
  Feedback fb({.sound = false, .notify = config::Notify::All}, nullptr, DBusNotifier());
  auto shot = Shot();
  fb.Observe(At(engine::Step::Failed, "Baldur's Gate 3 & <Tom \"Jerry\">",
                "upload: 503 Service Unavailable", shot));
  fb.Observe(At(engine::Step::Uploaded, "Chess Quest", "", shot));
  fb.Observe(At(engine::Step::Uploaded, "Chess Quest", "", shot));

  const json failed = Next(*server);
  EXPECT_EQ(failed["app"], "Framehold");
  EXPECT_EQ(failed["summary"], "Capture failed");
  // The server reads markup the way GNOME Shell does: the game's name shows
  // as it is written.
  EXPECT_EQ(failed["shown"], "Baldur's Gate 3 & <Tom \"Jerry\">\nupload: 503 Service Unavailable");
  EXPECT_EQ(failed["hints"]["urgency"], 1);
  EXPECT_FALSE(failed["hints"].contains("transient"));
  EXPECT_EQ(failed["hints"]["image-data"],
            (json{kThumbnailSide, 108, kThumbnailSide * 3, false, 8, 3, kThumbnailSide * 3 * 108}));
  EXPECT_EQ(failed["replaces"], 0);

  const json first = Next(*server);
  EXPECT_EQ(first["summary"], "Capture uploaded");
  EXPECT_EQ(first["body"], "Chess Quest\n1 capture uploaded");
  EXPECT_EQ(first["hints"]["urgency"], 0);
  EXPECT_EQ(first["hints"]["transient"], true);
  EXPECT_EQ(first["replaces"], 0);
  EXPECT_NE(first["id"], failed["id"]);
  const json second = Next(*server);
  EXPECT_EQ(second["body"], "Chess Quest\n2 captures uploaded");
  EXPECT_EQ(second["replaces"], first["id"]);
}

// A game name or an error text that is not UTF-8 (a Steam manifest's bytes)
// still reaches the server, its bad bytes shown as U+FFFD.
TEST(DBus, BodyThatIsNotUtf8IsRepaired) {
  auto server = StandIn({"body", "body-markup"});
  auto notifier = DBusNotifier();
  Notice n;
  n.summary = "Capture failed";
  n.body = "Caf\xe9 & Co\nupload: \xff\xfe";
  auto id = notifier->Notify(n);
  ASSERT_TRUE(id) << id.error().Text();
  EXPECT_EQ(Next(*server)["shown"], "Caf\uFFFD & Co\nupload: \uFFFD\uFFFD");
}

TEST(DBus, PlainServerGetsPlainTextAndNoImage) {
  auto server = StandIn({"body"});
  auto notifier = DBusNotifier();
  Notice n;
  n.summary = "Capture failed";
  n.body = "Tom & Jerry";
  n.shot = Shot();
  auto id = notifier->Notify(n);
  ASSERT_TRUE(id) << id.error().Text();
  const json got = Next(*server);
  EXPECT_EQ(got["body"], "Tom & Jerry");
  EXPECT_FALSE(got["hints"].contains("image-data"));
}

// No notification server and no sound server (the test session has neither):
// every capture still goes on at once, and each missing server is one log
// line.
TEST(DBus, MissingServersCostOneLogLineEach) {
  std::vector<std::string> lines;
  std::mutex mu;
  common::LogSink previous = common::SetLogSink([&](std::string_view line) {
    std::lock_guard lock(mu);
    lines.emplace_back(line);
  });
  // PulseAudio's driver only, with no server behind it: the sound fails
  // the same way on every machine.
  ::setenv("PULSE_SERVER", "unix:/nonexistent/framehold-test", 1);
  ::setenv("CANBERRA_DRIVER", "pulse", 1);
  {
    Feedback fb({.sound = true, .notify = config::Notify::All}, CanberraSound(), DBusNotifier());
    const Clock::time_point t = Clock::now();
    for (int i = 0; i < 3; ++i) {
      fb.Observe(Progress{engine::Step::Counted, t + i * 2s, "G", "f.png", "", nullptr});
      fb.Observe(At(engine::Step::Failed, "G", "upload: refused", nullptr));
    }
    fb.Drain();
  }
  common::SetLogSink(previous);
  int sound = 0, notify = 0;
  for (const std::string& l : lines) {
    sound += l.find(" capture sound: ") != std::string::npos;
    notify += l.find(" notification: ") != std::string::npos;
  }
  EXPECT_EQ(sound, 1);
  EXPECT_EQ(notify, 1);
  EXPECT_EQ(lines.size(), static_cast<std::size_t>(sound + notify));
}

}  // namespace
}  // namespace framehold::feedback
