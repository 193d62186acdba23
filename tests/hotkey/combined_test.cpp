// Two backends behind one handle, on fakes whose presses the test makes,
// with a clock the test sets.
#include "internal/hotkey/combined.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "internal/hotkey/queue.h"
#include "tests/hotkey/pressed.h"

namespace framehold::hotkey {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class FakeHandle final : public Handle {
 public:
  explicit FakeHandle(common::Status reg = {}, Report report = {})
      : reg_(std::move(reg)), report_(std::move(report)) {}
  common::Status Register() override { return reg_; }
  bool Wait(std::stop_token stop) override { return queue_.Wait(std::move(stop)); }
  common::Status Unregister() override {
    unregistered = true;
    queue_.End();
    return {};
  }
  Report Describe() const override { return report_; }
  void Press() { queue_.Push(); }

  std::atomic<bool> unregistered{false};

 private:
  common::Status reg_;
  Report report_;
  KeyQueue queue_;
};

struct Rig {
  FakeHandle* x11;
  FakeHandle* portal;
  std::atomic<Clock::rep> now{0};
  std::mutex mu;
  std::condition_variable readCv;
  int reads = 0;  // the handle reads the clock once per forwarded press
  // When set, the first read holds its thread until a second read starts
  // (or a second has passed, when the handle keeps other presses out).
  bool holdFirstRead = false;
  std::unique_ptr<Handle> h;

  explicit Rig(common::Status x11Reg = {}, Report portalReport = {}) {
    auto x = std::make_unique<FakeHandle>(std::move(x11Reg));
    auto p = std::make_unique<FakeHandle>(common::Status{}, std::move(portalReport));
    x11 = x.get();
    portal = p.get();
    h = Combine(std::move(x), std::move(p), [this] { return Read(); });
  }
  Clock::time_point Read() {
    const auto t = Clock::time_point(Clock::duration(now.load()));
    std::unique_lock lock(mu);
    const int n = ++reads;
    readCv.notify_all();
    if (holdFirstRead && n == 1) readCv.wait_for(lock, 1s, [this] { return reads > 1; });
    return t;
  }
  // Waits until the handle has read the clock `count` times in all.
  bool ReadsReach(int count) {
    std::unique_lock lock(mu);
    return readCv.wait_for(lock, 5s, [&] { return reads >= count; });
  }
  void At(std::chrono::milliseconds t) { now = Clock::duration(t).count(); }
  // Presses on one backend and returns once the handle has timed it, so
  // that the next At cannot change this press's time.
  void Press(FakeHandle* from) {
    int before = 0;
    {
      std::lock_guard lock(mu);
      before = reads;
    }
    from->Press();
    ASSERT_TRUE(ReadsReach(before + 1)) << "the press was never forwarded";
  }
  // The presses the handle delivered. The handle judges and queues one press
  // at a time, each under its read of the clock; so once a closing X11 press
  // and its portal echo (dropped) have been timed, every press is queued.
  int Delivered() {
    const auto end = Clock::duration(now.load()) + 1h;
    At(std::chrono::duration_cast<std::chrono::milliseconds>(end));
    Press(x11);
    At(std::chrono::duration_cast<std::chrono::milliseconds>(end + 1ms));
    Press(portal);
    int n = 0;
    while (NextPress(*h, 200ms)) ++n;
    return n - 1;  // the closing press
  }
};

TEST(Combined, OneStrokeOnBothBackendsIsOnePress) {
  Rig rig;
  ASSERT_TRUE(rig.h->Register());
  // X11 first, the portal's echo 30 ms later; then the other way round.
  rig.At(1000ms);
  rig.Press(rig.x11);
  rig.At(1030ms);
  rig.Press(rig.portal);
  rig.At(5000ms);
  rig.Press(rig.portal);
  rig.At(5010ms);
  rig.Press(rig.x11);
  EXPECT_EQ(rig.Delivered(), 2);
}

TEST(Combined, PressesOfOneBackendAndLaterStrokesAllCount) {
  Rig rig;
  ASSERT_TRUE(rig.h->Register());
  // Two quick strokes in an X11 window, each echoed by the portal.
  rig.At(1000ms);
  rig.Press(rig.x11);
  rig.At(1100ms);
  rig.Press(rig.x11);
  rig.At(1110ms);
  rig.Press(rig.portal);
  // A stroke in a Wayland window, well after.
  rig.At(3000ms);
  rig.Press(rig.portal);
  EXPECT_EQ(rig.Delivered(), 3);
}

TEST(Combined, RegisterFailsOnlyWhenNothingListens) {
  const common::Error taken(
      "hotkey: failed to register, another application holds this combination", "taken");
  {
    // X11 refused, portal bound: listening, the refusal reported.
    Rig rig(common::Fail(taken));
    ASSERT_TRUE(rig.h->Register());
    EXPECT_EQ(rig.h->Describe().problem,
              "in X11 windows: hotkey: failed to register, another application holds this "
              "combination");
  }
  {
    // Both deaf: the X11 error, code intact.
    Report deaf{false, "the desktop did not bind f11", ""};
    Rig rig(common::Fail(taken), deaf);
    auto st = rig.h->Register();
    ASSERT_FALSE(st);
    EXPECT_TRUE(st.error().Has("taken"));
    EXPECT_TRUE(rig.x11->unregistered && rig.portal->unregistered);
  }
  {
    // X11 grab, no portal: listening; the portal's hint reaches the page.
    Report none{false, "", "for Wayland windows bind `framehold --capture`"};
    Rig rig({}, none);
    ASSERT_TRUE(rig.h->Register());
    EXPECT_EQ(rig.h->Describe().hint, none.hint);
    rig.At(1000ms);
    rig.Press(rig.x11);
    EXPECT_EQ(rig.Delivered(), 1);
    ASSERT_TRUE(rig.h->Unregister());
    EXPECT_TRUE(rig.x11->unregistered && rig.portal->unregistered);
  }
}

TEST(Combined, PressesTimedInOneOrderAreJudgedInThatOrder) {
  // The X11 press is timed first, and its portal echo 30 ms later reaches
  // the handle while the X11 press is still between its clock and its
  // judgement: still one press.
  Rig rig;
  rig.holdFirstRead = true;
  ASSERT_TRUE(rig.h->Register());
  rig.At(1000ms);
  rig.x11->Press();
  ASSERT_TRUE(rig.ReadsReach(1));
  rig.At(1030ms);
  rig.portal->Press();
  ASSERT_TRUE(rig.ReadsReach(2));
  EXPECT_EQ(rig.Delivered(), 1);
}

TEST(Combined, PortalBoundAfterRegisterDelivers) {
  // The desktop had not bound the portal's shortcut at Register (X11 grab
  // only); the user binds it later and presses it in a Wayland window.
  Rig rig({}, Report{false, "", "waiting for the desktop"});
  ASSERT_TRUE(rig.h->Register());
  rig.At(1000ms);
  rig.Press(rig.portal);
  EXPECT_EQ(rig.Delivered(), 1);
}

}  // namespace
}  // namespace framehold::hotkey
