/*
 * Drives the engine from a hotkey press or a direct Capture to the finished upload, with a Rig
 * supplying the hotkey service, desktop, media server and step recorder. Press works in the
 * background, so those tests wait on the server or the recorder before reading Stats; Capture
 * returns when its capture has ended, so its results are checked at once. Closing the media server
 * holds uploads in flight until it is opened again, which lets a test look at the state in
 * between. Expected Stats list captured, uploaded and pending counts, then the last game, time and
 * error.
 */
#include "internal/engine/engine.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <future>

#include "internal/common/priority.h"
#include "internal/shortcut/keys.h"
#include "internal/shortcut/shortcut.h"
#include "tests/engine/fakes.h"
#include "tests/support/thread_stat.h"

namespace framehold::engine {
namespace {

using namespace testing;
using namespace std::chrono_literals;

constexpr const char* kKey = "test-key";

// Records a test failure and returns null when Start fails. The error is read only then, because
// gtest evaluates the streamed message only for a failed check.
std::shared_ptr<Engine> MustStart(Rig& rig, Services s, std::string_view combination = "f11") {
  auto e = Start(rig.media.URL(), kKey, combination, std::move(s));
  EXPECT_TRUE(e.has_value()) << e.error().Text();
  return e ? *e : nullptr;
}

TEST(Start, CombinationThatDoesNotParseGivesTheParserError) {
  Rig rig;
  auto e = Start(rig.media.URL(), kKey, "ctrl+", rig.Make());
  ASSERT_FALSE(e.has_value());
  // Compares with the parser's own answer, so rewording the parser's message does not break this
  // test, while altering it in Start would.
  EXPECT_EQ(e.error().Text(), shortcut::Parse("ctrl+").error().Text());
  EXPECT_EQ(rig.hotkeys->Last(), nullptr);  // nothing registered
}

TEST(Start, RegistersTheParsedCombination) {
  Rig rig;
  auto e = MustStart(rig, rig.Make(), "shift+ctrl+S");
  auto hk = rig.hotkeys->Last();
  EXPECT_EQ(hk->modifiers, shortcut::Parse("shift+ctrl+S")->Modifiers);
  // The capital S in the text gives the same key code as "s", and the order of the modifiers does
  // not matter.
  EXPECT_EQ(hk->key, shortcut::KeyCode("s"));
  EXPECT_EQ(e->ShortcutError(), "");
  EXPECT_FALSE(e->ShortcutFailure().has_value());
  EXPECT_EQ(e->Client().BaseURL(), rig.media.URL());
  e->Stop();
  EXPECT_TRUE(hk->unregistered);
}

TEST(Engine, RefusedRegistrationLeavesADeafEngineThatCanStillCapture) {
  Rig rig;
  LogCapture log;
  // The refusal has to be set before Start, which is when the engine registers.
  rig.hotkeys->refuse =
      "hotkey: failed to register, grant the application Accessibility (Input Monitoring) "
      "permission";
  auto e = MustStart(rig, rig.Make(), "shift+ctrl+S");
  // The message names the combination in its normalised form, ctrl+shift+s, not as it was typed.
  const std::string want = "ctrl+shift+s is not listening: " + *rig.hotkeys->refuse;
  EXPECT_EQ(e->ShortcutError(), want);
  // The hotkey service's own error stays reachable as the cause.
  ASSERT_TRUE(e->ShortcutFailure().has_value());
  ASSERT_NE(e->ShortcutFailure()->Cause(), nullptr);
  EXPECT_EQ(e->ShortcutFailure()->Cause()->Text(), *rig.hotkeys->refuse);
  EXPECT_EQ(log.Messages(), std::vector<std::string>{want});

  rig.hotkeys->Press();  // nobody listens
  e->Capture();
  // Exactly one upload: it comes from Capture, and the press before it added none.
  EXPECT_EQ(rig.media.Uploads().size(), 1u);
  EXPECT_EQ(e->Stats().Uploaded, 1);
  e->Stop();
  // Neither the capture nor Stop adds to the one message logged at the start.
  EXPECT_EQ(log.Messages().size(), 1u);
}

TEST(Engine, TwoPressesRunSideBySide) {
  Rig rig;
  LogCapture log;
  auto e = MustStart(rig, rig.Make());
  // Closed before the presses; otherwise an upload could finish before the counts are read.
  rig.media.Close();
  rig.hotkeys->Press();
  rig.hotkeys->Press();
  // Both uploads are in flight at once: one capture does not wait for the other.
  ASSERT_TRUE(rig.media.WaitArrived(2));
  Stats during = e->Stats();
  EXPECT_EQ(during.Captured, 2);
  EXPECT_EQ(during.Pending, 2);
  EXPECT_EQ(during.LastGame, "Chess Quest");
  rig.media.Open();
  ASSERT_TRUE(rig.recorder->WaitEnds(2));

  const auto uploads = rig.media.Uploads();
  ASSERT_EQ(uploads.size(), 2u);
  EXPECT_EQ(uploads[0].file, "framehold-20250601-140307.png");
  // The name is built from the capture time to the second, and the rig's clock gives both captures
  // the same one, so file names are not unique.
  EXPECT_EQ(uploads[1].file, uploads[0].file);
  EXPECT_EQ(uploads[0].game, "Chess Quest");
  EXPECT_EQ(e->Stats(), (Stats{2, 2, 0, "Chess Quest", "2025-06-01T14:03:07+02:00", ""}));
  EXPECT_TRUE(log.Messages().empty());
  e->Stop();
}

TEST(Engine, UploadsBeyondTheBoundWaitTheirTurn) {
  Rig rig;
  LogCapture log;
  Services services = rig.Make();
  // Five presses against two turns leave three captures waiting, all of them already counted.
  services.uploadsAtOnce = 2;
  auto e = MustStart(rig, std::move(services));
  rig.media.Close();
  for (int i = 0; i < 5; ++i) rig.hotkeys->Press();
  // Every press is captured and counted at once; only two uploads go out.
  ASSERT_TRUE(rig.media.WaitArrived(2));
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  // Polls because no capture can end while the server is closed, so WaitEnds would not help here.
  while (rig.recorder->Count(Step::Counted) < 5 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(5ms);
  }
  ASSERT_EQ(rig.recorder->Count(Step::Counted), 5);
  std::this_thread::sleep_for(200ms);  // room for a third upload, were it let through
  EXPECT_EQ(rig.media.Uploads().size(), 2u);
  Stats during = e->Stats();
  EXPECT_EQ(during.Captured, 5);
  // Pending covers the two uploads in flight and the three waiting for a turn.
  EXPECT_EQ(during.Pending, 5);

  // The others follow as turns come free; none is lost.
  rig.media.Open();
  ASSERT_TRUE(rig.recorder->WaitEnds(5));
  EXPECT_EQ(rig.media.Uploads().size(), 5u);
  EXPECT_EQ(rig.recorder->Count(Step::Uploaded), 5);
  EXPECT_EQ(e->Stats(), (Stats{5, 5, 0, "Chess Quest", "2025-06-01T14:03:07+02:00", ""}));
  EXPECT_TRUE(log.Messages().empty());
  e->Stop();
}

// The upload yields to the programs in front; the thread that took the
// pixels and the listener keep their priority.
TEST(Engine, UploadsAtBackgroundPriority) {
  Rig rig;
  auto e = MustStart(rig, rig.Make());
  // On Linux the nice value belongs to a thread, so the caller's is compared before and after the
  // upload.
  const int before = testutil::ReadThreadStat(::gettid())->nice;
  rig.media.Close();
  rig.hotkeys->Press();
  ASSERT_TRUE(rig.media.WaitArrived(1));
  std::vector<testutil::ThreadStat> uploaders;
  // Read while the upload is held, since its thread may be gone once the upload ends. The checks
  // follow after the server is open again.
  for (const auto& t : testutil::ThreadStats()) {
    if (t.name == "fh-upload") uploaders.push_back(t);
  }
  rig.media.Open();
  ASSERT_TRUE(rig.recorder->WaitEnds(1));
  ASSERT_EQ(uploaders.size(), 1u);
  EXPECT_EQ(uploaders[0].nice, common::kBackgroundNice);
  EXPECT_EQ(testutil::ReadThreadStat(::gettid())->nice, before);
  EXPECT_EQ(e->Stats().Uploaded, 1);
  e->Stop();
}

TEST(Engine, StopDoesNotCutTheWaitForAnUploadTurn) {
  Rig rig;
  Services services = rig.Make();
  // With a single turn, the second capture has to queue behind the one held at the server.
  services.uploadsAtOnce = 1;
  auto e = MustStart(rig, std::move(services));
  rig.media.Close();
  rig.hotkeys->Press();
  rig.hotkeys->Press();
  ASSERT_TRUE(rig.media.WaitArrived(1));
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  // Both captures must be taken before Stop, or the second press might not have got as far as the
  // queue.
  while (e->Stats().Captured < 2 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(5ms);
  }
  // The second capture has not made its first attempt yet: it still makes it.
  e->Stop();
  rig.media.Open();
  ASSERT_TRUE(rig.recorder->WaitEnds(2));
  EXPECT_EQ(rig.media.Uploads().size(), 2u);
  // Stop cuts the wait between attempts but not the wait for a turn, so both captures are
  // uploaded.
  EXPECT_EQ(e->Stats().Uploaded, 2);
}

TEST(Engine, FailedDisplayCaptureCountsNothing) {
  Rig rig;
  LogCapture log;
  rig.desk->screenError = common::Error("no active display");
  auto e = MustStart(rig, rig.Make());
  e->Capture();
  // The failure comes before anything is counted: game and time stay empty too, and only the error
  // is kept.
  EXPECT_EQ(e->Stats(), (Stats{0, 0, 0, "", "", "capture: no active display"}));
  EXPECT_EQ(log.Messages(), std::vector<std::string>{"capture: no active display"});
  EXPECT_TRUE(rig.media.Uploads().empty());
  EXPECT_EQ(rig.recorder->Count(Step::Failed), 1);
}

TEST(Engine, NoWindowCapturesTheDisplayAtTheOriginWithoutAGame) {
  Rig rig;
  rig.desk->active = {};
  auto e = MustStart(rig, rig.Make());
  e->Capture();
  // Without an active window there is no position to look up a display by, so the one at (0, 0) is
  // asked for.
  EXPECT_EQ(rig.desk->screened, (std::vector<std::pair<std::int64_t, std::int64_t>>{{0, 0}}));
  const auto uploads = rig.media.Uploads();
  ASSERT_EQ(uploads.size(), 1u);
  // The upload carries no game at all, while Stats shows the same case as an empty string.
  EXPECT_EQ(uploads[0].game, std::nullopt);
  EXPECT_EQ(e->Stats().LastGame, "");
  EXPECT_EQ(e->Stats().Uploaded, 1);
}

// Three attempts are made in all. Two failures leave the third to succeed, with no error kept and
// nothing logged. Three failures use them up: the capture is no longer pending, and the error of
// the last attempt, #3, is both kept and logged once.
TEST(Engine, RetriesThenSucceedsOrGivesUp) {
  struct Case {
    int failures;
    Stats want;
    std::vector<std::string> logged;
  };
  const Case cases[] = {
      {2, {1, 1, 0, "Chess Quest", "2025-06-01T14:03:07+02:00", ""}, {}},
      {3,
       {1, 0, 0, "Chess Quest", "2025-06-01T14:03:07+02:00",
        "upload: server error 500: disk full #3"},
       {"upload: server error 500: disk full #3"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failures);
    // A new rig for each case, so that failures and uploads are counted from zero.
    Rig rig;
    LogCapture log;
    rig.media.FailFirst(c.failures);
    auto e = MustStart(rig, rig.Make());
    e->Capture();
    EXPECT_EQ(rig.media.Uploads().size(), 3u);
    EXPECT_EQ(e->Stats(), c.want);
    EXPECT_EQ(log.Messages(), c.logged);
  }
}

TEST(Engine, SuccessInAnotherCaptureClearsTheLastError) {
  Rig rig;
  // Three failures use up every attempt of the first capture, so the second succeeds at its first
  // try. The totals keep the loss visible: two captured, one uploaded.
  rig.media.FailFirst(3);
  auto e = MustStart(rig, rig.Make());
  e->Capture();
  EXPECT_NE(e->Stats().LastError, "");
  e->Capture();
  EXPECT_EQ(e->Stats(), (Stats{2, 1, 0, "Chess Quest", "2025-06-01T14:03:07+02:00", ""}));
}

TEST(Engine, StopEndsAWaitBetweenAttempts) {
  Rig rig;
  LogCapture log;
  rig.media.FailFirst(2);
  // A wait no test would sit out: only the stop signal can end it.
  auto e = MustStart(rig, rig.Make({0ms, std::chrono::hours(1), std::chrono::hours(1)}));
  rig.hotkeys->Press();
  ASSERT_TRUE(rig.media.WaitArrived(1));
  e->Stop();
  ASSERT_TRUE(rig.recorder->WaitEnds(1));
  EXPECT_EQ(rig.recorder->Count(Step::Stopped), 1);
  // An abandoned capture stays in the pending count, unlike one that ran out of attempts, which
  // leaves it.
  EXPECT_EQ(e->Stats(), (Stats{1, 0, 1, "Chess Quest", "2025-06-01T14:03:07+02:00", ""}));
  // The capture is lost: the log says which, and how far it got.
  EXPECT_EQ(log.Messages(),
            std::vector<std::string>{
                "capture \"Chess Quest\" taken 2025-06-01T14:03:07+02:00 abandoned, not "
                "uploaded: 1 of 3 upload attempts made (last: server error 500: disk full #1)"});

  // A wait that begins after the signal ends at once as well.
  e->Capture();
  EXPECT_EQ(rig.recorder->Count(Step::Stopped), 2);
  // One upload from each capture: the second uses up the other planned failure and then stops at
  // its first wait.
  EXPECT_EQ(rig.media.Uploads().size(), 2u);  // the first attempt is still made
}

// Replacing an engine: the old one stops listening at once, but a capture of
// it waiting between attempts still makes them, counting where the next
// engine counts.
TEST(Engine, StopListeningLetsCapturesFinishInTheSharedLedger) {
  Rig rig;
  LogCapture log;
  rig.media.FailFirst(1);
  auto ledger = std::make_shared<Ledger>();
  // The first attempt goes out at once and fails; the 200 ms wait leaves time to replace the
  // engine before the second.
  Services first = rig.Make({0ms, 200ms, 200ms});
  first.ledger = ledger;
  auto old = MustStart(rig, std::move(first));
  rig.hotkeys->Press();
  ASSERT_TRUE(rig.media.WaitArrived(1));
  old->StopListening();
  // Checked before the next engine starts, because Last would then give that engine's
  // registration.
  EXPECT_TRUE(rig.hotkeys->Last()->unregistered);
  old.reset();  // the service drops a replaced engine

  Services second = rig.Make();
  second.ledger = ledger;
  auto next = MustStart(rig, std::move(second));
  ASSERT_TRUE(rig.recorder->WaitEnds(1));
  EXPECT_EQ(rig.recorder->Count(Step::Uploaded), 1);
  // The new engine has had no press of its own; its counts come from the old engine's capture
  // through the ledger they share.
  EXPECT_EQ(next->Stats(), (Stats{1, 1, 0, "Chess Quest", "2025-06-01T14:03:07+02:00", ""}));
  EXPECT_TRUE(ledger->WaitIdle(std::chrono::steady_clock::now() + kPatience));
  EXPECT_TRUE(log.Messages().empty());
  next->Stop();
}

// A connection that fails carries the client's "upload: " already.
TEST(Engine, AFailedConnectionIsPrefixedOnce) {
  Rig rig;
  Services s = rig.Make();
  // Calls Start directly because MustStart would point the engine at the rig's server. Here the
  // connection itself has to fail, not the server's reply.
  auto e = Start("http://127.0.0.1:1", kKey, "f11", std::move(s));
  ASSERT_TRUE(e.has_value());
  (*e)->Capture();
  const std::string err = (*e)->Stats().LastError;
  EXPECT_TRUE(err.starts_with("upload: ")) << err;
  EXPECT_FALSE(err.starts_with("upload: upload: ")) << err;
  (*e)->Stop();
}

TEST(Engine, StopLetsAnUploadInFlightFinishOnTheStoppedEngine) {
  Rig rig;
  auto e = MustStart(rig, rig.Make());
  rig.media.Close();
  rig.hotkeys->Press();
  ASSERT_TRUE(rig.media.WaitArrived(1));
  // Stop runs on another thread, so the test can put a limit on how long it takes.
  auto stopped = std::async(std::launch::async, [&] { e->Stop(); });
  ASSERT_EQ(stopped.wait_for(kPatience), std::future_status::ready)
      << "Stop waited for the upload in flight";
  EXPECT_TRUE(rig.hotkeys->Last()->unregistered);
  // The upload is still held after Stop has returned, and it goes on counting in this engine's
  // Stats.
  EXPECT_EQ(e->Stats().Pending, 1);
  rig.media.Open();
  ASSERT_TRUE(rig.recorder->WaitEnds(1));
  EXPECT_EQ(rig.recorder->Count(Step::Uploaded), 1);
  EXPECT_EQ(e->Stats(), (Stats{1, 1, 0, "Chess Quest", "2025-06-01T14:03:07+02:00", ""}));
}

// The first two cases are different instants with the same local time, so their file names match
// and only the offset tells them apart; a zero offset is written as Z. In the third, 23:59:59 UTC
// less 16200 seconds, or four and a half hours, gives 19:29:59 on May 31.
TEST(Engine, CaptureTimeInTheLocalOffset) {
  struct Case {
    common::ZonedTime now;
    const char* lastAt;
    const char* file;
  };
  const Case cases[] = {
      {{1748786587, 0}, "2025-06-01T14:03:07Z", "framehold-20250601-140307.png"},
      {{1748779387, 7200}, "2025-06-01T14:03:07+02:00", "framehold-20250601-140307.png"},
      {{1748735999, -16200}, "2025-05-31T19:29:59-04:30", "framehold-20250531-192959.png"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lastAt);
    Rig rig;
    rig.desk->now = c.now;
    auto e = MustStart(rig, rig.Make());
    e->Capture();
    EXPECT_EQ(e->Stats().LastAt, c.lastAt);
    const auto uploads = rig.media.Uploads();
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(uploads[0].file, c.file);
    EXPECT_EQ(uploads[0].capturedAt, c.lastAt);
  }
}

// The program's own waits, 0, 2 and 8 seconds: the one test that sits them out.
TEST(Engine, RealWaitsBetweenAttempts) {
  Rig rig;
  // Two failures make the capture go through both waits, about ten seconds together.
  rig.media.FailFirst(2);
  Services s = rig.Make();
  // Puts the program's schedule in place of the rig's own waits.
  s.attempts.assign(Attempts.begin(), Attempts.end());
  auto e = MustStart(rig, std::move(s));
  rig.hotkeys->Press();
  ASSERT_TRUE(rig.recorder->WaitEnds(1));
  EXPECT_EQ(e->Stats().Uploaded, 1);
  const auto uploads = rig.media.Uploads();
  ASSERT_EQ(uploads.size(), 3u);
  // The program's schedule: at once, then 2 and 8 seconds after a failure.
  EXPECT_EQ(Attempts, (std::array<std::chrono::milliseconds, 3>{0s, 2s, 8s}));
  e->Stop();
}

}  // namespace
}  // namespace framehold::engine
