// Feedback over recording stand-ins for the sound and the notification
// server: which steps of a capture give a sound or a notification, bursts,
// the settings, and servers that fail or hang.
#include "internal/feedback/feedback.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "internal/common/log.h"

namespace framehold::feedback {
namespace {

using engine::Progress;
using engine::Step;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

class RecordingSound : public Sound {
 public:
  common::Status Play() override {
    std::lock_guard lock(mu);
    ++plays;
    if (fail) return common::Fail("no sound server");
    return {};
  }
  std::mutex mu;
  int plays = 0;
  bool fail = false;
};

class RecordingNotifier : public Notifier {
 public:
  common::Result<std::uint32_t> Notify(const Notice& n) override {
    std::unique_lock lock(mu);
    notices.push_back(n);
    cv.notify_all();
    cv.wait(lock, [this] { return !hold; });
    if (fail) return common::Fail("org.freedesktop.DBus.Error.ServiceUnknown");
    return n.replaces != 0 ? n.replaces : ++lastId;
  }
  void Release() {
    std::lock_guard lock(mu);
    hold = false;
    cv.notify_all();
  }
  std::size_t Count() {
    std::lock_guard lock(mu);
    return notices.size();
  }
  std::mutex mu;
  std::condition_variable cv;
  std::vector<Notice> notices;
  std::uint32_t lastId = 40;
  bool fail = false;
  bool hold = false;
};

Progress At(Step step, Clock::time_point at, std::string game = {}, std::string error = {}) {
  return Progress{step,   at, std::move(game), "framehold-20250601-140307.png", std::move(error),
                  nullptr};
}

struct Rig {
  explicit Rig(Settings s) : fb(s, sound, notifier) {}
  std::shared_ptr<RecordingSound> sound = std::make_shared<RecordingSound>();
  std::shared_ptr<RecordingNotifier> notifier = std::make_shared<RecordingNotifier>();
  Feedback fb;
};

TEST(Feedback, OneSoundPerCaptureAndAFewASecondInABurst) {
  Rig rig({.sound = true, .notify = config::Notify::None});
  const Clock::time_point t0 = Clock::now();
  // Only a counted capture sounds: not its start, upload, failure or stop.
  for (Step s : {Step::Began, Step::Uploaded, Step::Failed, Step::Stopped})
    rig.fb.Observe(At(s, t0));
  rig.fb.Observe(At(Step::Counted, t0));
  rig.fb.Drain();
  EXPECT_EQ(rig.sound->plays, 1);

  // Ten presses within half a second: the first three of that second sound.
  for (int i = 1; i <= 10; ++i) rig.fb.Observe(At(Step::Counted, t0 + i * 50ms));
  rig.fb.Drain();
  EXPECT_EQ(rig.sound->plays, kSoundsPerSecond);
  // A second after the first sound, the next press is heard again.
  rig.fb.Observe(At(Step::Counted, t0 + 1000ms));
  rig.fb.Observe(At(Step::Counted, t0 + 1010ms));
  rig.fb.Drain();
  EXPECT_EQ(rig.sound->plays, kSoundsPerSecond + 1);
  EXPECT_EQ(rig.notifier->Count(), 0u);
}

TEST(Feedback, NotificationsFollowTheSetting) {
  struct Case {
    config::Notify notify;
    std::vector<std::string> summaries;
  } cases[] = {
      {config::Notify::Failures, {"Capture failed", "Capture failed"}},
      {config::Notify::All,
       {"Capture uploaded", "Capture failed", "Capture uploaded", "Capture failed"}},
      {config::Notify::None, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(config::NotifyText(c.notify)));
    Rig rig({.sound = false, .notify = c.notify});
    const Clock::time_point t = Clock::now();
    rig.fb.Observe(At(Step::Counted, t, "Chess Quest"));
    rig.fb.Observe(At(Step::Uploaded, t, "Chess Quest"));
    rig.fb.Observe(At(Step::Failed, t, "Star Miner", "upload: connection refused"));
    rig.fb.Observe(At(Step::Uploaded, t, "Star Miner"));
    rig.fb.Observe(At(Step::Failed, t, "", "capture: no active display"));
    rig.fb.Observe(At(Step::Stopped, t, "Chess Quest"));
    rig.fb.Drain();
    EXPECT_EQ(rig.sound->plays, 0);
    std::vector<std::string> summaries;
    for (const Notice& n : rig.notifier->notices) summaries.push_back(n.summary);
    EXPECT_EQ(summaries, c.summaries);
    if (c.notify != config::Notify::All) continue;

    const auto& n = rig.notifier->notices;
    // Uploads: one low, transient notification, updated in place with the
    // running count.
    EXPECT_EQ(n[0].body, "Chess Quest\n1 capture uploaded");
    EXPECT_EQ(n[0].urgency, Urgency::Low);
    EXPECT_TRUE(n[0].transient);
    EXPECT_EQ(n[0].replaces, 0u);
    EXPECT_EQ(n[2].body, "Star Miner\n2 captures uploaded");
    EXPECT_EQ(n[2].replaces, 41u);
    // Failures: the game and the reason, normal urgency, each on its own.
    EXPECT_EQ(n[1].body, "Star Miner\nupload: connection refused");
    EXPECT_EQ(n[1].urgency, Urgency::Normal);
    EXPECT_FALSE(n[1].transient);
    EXPECT_EQ(n[1].replaces, 0u);
    EXPECT_EQ(n[3].body, "capture: no active display");
    EXPECT_EQ(n[3].replaces, 0u);
  }
}

TEST(Feedback, FailingServersAreLoggedOnceAndCostNothingMore) {
  std::vector<std::string> lines;
  std::mutex linesMu;
  common::LogSink previous = common::SetLogSink([&](std::string_view line) {
    std::lock_guard lock(linesMu);
    lines.emplace_back(line);
  });
  {
    Rig rig({.sound = true, .notify = config::Notify::All});
    rig.sound->fail = true;
    rig.notifier->fail = true;
    const Clock::time_point t = Clock::now();
    for (int i = 0; i < 3; ++i) {
      rig.fb.Observe(At(Step::Counted, t + i * 2s, "G"));
      rig.fb.Observe(At(Step::Failed, t + i * 2s, "G", "upload: refused"));
      rig.fb.Observe(At(Step::Uploaded, t + i * 2s, "G"));
    }
    rig.fb.Drain();
    EXPECT_EQ(rig.sound->plays, 3);
    // Uploads whose notification failed start a new one next time.
    for (const Notice& n : rig.notifier->notices) EXPECT_EQ(n.replaces, 0u);
  }
  common::SetLogSink(previous);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("capture sound: no sound server\n"), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find("notification: org.freedesktop.DBus.Error.ServiceUnknown\n"),
            std::string::npos)
      << lines[1];
}

TEST(Feedback, AHangingServerHoldsUpNoCapture) {
  Rig rig({.sound = true, .notify = config::Notify::All});
  rig.notifier->hold = true;
  const Clock::time_point t = Clock::now();
  rig.fb.Observe(At(Step::Failed, t, "G", "upload: refused"));
  {
    std::unique_lock lock(rig.notifier->mu);
    rig.notifier->cv.wait(lock, [&] { return !rig.notifier->notices.empty(); });
  }
  // The server sits on the first notification; the captures go on, and what
  // waits behind it is bounded.
  for (int i = 0; i < 100; ++i) {
    rig.fb.Observe(At(Step::Counted, t + i * 1s, "G"));
    rig.fb.Observe(At(Step::Uploaded, t + i * 1s, "G"));
  }
  EXPECT_EQ(rig.notifier->Count(), 1u);
  rig.notifier->Release();
  rig.fb.Drain();
  EXPECT_LE(rig.notifier->Count() + static_cast<std::size_t>(rig.sound->plays), 1u + 16u);
}

}  // namespace
}  // namespace framehold::feedback
