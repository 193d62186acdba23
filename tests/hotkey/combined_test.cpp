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
  std::atomic<int> reads{0};  // the handle reads the clock once per forwarded press
  std::unique_ptr<Handle> h;

  explicit Rig(common::Status x11Reg = {}, Report portalReport = {}) {
    auto x = std::make_unique<FakeHandle>(std::move(x11Reg));
    auto p = std::make_unique<FakeHandle>(common::Status{}, std::move(portalReport));
    x11 = x.get();
    portal = p.get();
    h = Combine(std::move(x), std::move(p), [this] {
      const auto t = Clock::time_point(Clock::duration(now.load()));
      ++reads;
      return t;
    });
  }
  void At(std::chrono::milliseconds t) { now = Clock::duration(t).count(); }
  // Presses on one backend and returns once the handle has timed it, so
  // that the next At cannot change this press's time.
  void Press(FakeHandle* from) {
    const int before = reads;
    from->Press();
    while (reads == before) std::this_thread::yield();
  }
  // The presses the handle delivers; the last wait ends after 300 ms
  // without one.
  int Delivered() {
    for (int n = 0;; ++n) {
      std::stop_source stop;
      std::jthread timer([&stop](std::stop_token cancel) {
        std::mutex m;
        std::condition_variable_any cv;
        std::unique_lock lock(m);
        cv.wait_for(lock, cancel, 300ms, [] { return false; });
        stop.request_stop();
      });
      if (!h->Wait(stop.get_token())) return n;
    }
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

}  // namespace
}  // namespace framehold::hotkey
