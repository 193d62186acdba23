// Screen over a fake display facility: which display is chosen, what is
// asked of the facility, and the errors.
#include "internal/capture/capture.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <set>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "internal/capture/png.h"
#include "internal/common/priority.h"
#include "tests/capture/decode.h"
#include "tests/support/thread_stat.h"

namespace framehold::capture {
namespace {

// Rows whose reading fails, as a display read while it is encoded can.
class FailingRows final : public RowSource {
 public:
  explicit FailingRows(const char* text) : text_(text) {}
  std::uint32_t Width() const override { return 4; }
  std::uint32_t Height() const override { return 4; }
  // Band itself succeeds and only Next fails, so the error surfaces while the rows are read and
  // not from Capture.
  common::Result<std::unique_ptr<StripReader>> Band(std::uint32_t, std::uint32_t) override {
    struct Reader final : StripReader {
      const char* text;
      explicit Reader(const char* t) : text(t) {}
      common::Result<Pixels> Next() override { return common::Fail(text); }
    };
    return std::make_unique<Reader>(text_);
  }

 private:
  const char* text_;
};

// Records which bounds were asked for and which displays were captured, in call order. The two
// failure texts pick the stage that fails; fail_text wins if both are set.
class FakeDisplays : public Displays {
 public:
  explicit FakeDisplays(std::vector<Bounds> bounds) : bounds_(std::move(bounds)) {}

  int Count() override { return static_cast<int>(bounds_.size()); }
  Bounds BoundsOf(int i) override {
    asked.push_back(i);
    return bounds_.at(static_cast<std::size_t>(i));
  }
  common::Result<std::unique_ptr<RowSource>> Capture(int i) override {
    captured.push_back(i);
    if (fail_text) return common::Fail(fail_text);
    if (read_fail_text) return std::make_unique<FailingRows>(read_fail_text);
    const Bounds& b = bounds_.at(static_cast<std::size_t>(i));
    auto w = static_cast<std::uint32_t>(b.MaxX - b.MinX),
         h = static_cast<std::uint32_t>(b.MaxY - b.MinY);
    // Each display is filled with its index, so the picture tells which one was taken.
    auto px = std::make_shared<std::vector<std::uint8_t>>(std::size_t{w} * h * 4,
                                                          static_cast<std::uint8_t>(i + 1));
    // px goes along with the view of its bytes, because this function's own reference ends at
    // return, before the rows are read. The fill value is i + 1, so display 0 gives 1 and differs
    // from zeroed memory.
    return MemoryRows({px->data(), w, h, std::size_t{w} * 4, PixelFormat::RGBX}, px);
  }

  std::vector<int> asked, captured;
  const char* fail_text = nullptr;       // Capture fails
  const char* read_fail_text = nullptr;  // reading the rows fails

 private:
  std::vector<Bounds> bounds_;
};

// Main display, one to its right, one above it.
const std::vector<Bounds> kLayout = {
    {0, 0, 2560, 1440}, {2560, 0, 4480, 1080}, {0, -1080, 1920, 0}};

TEST(Screen, ChoosesTheFirstDisplayThatContainsThePoint) {
  struct Case {
    std::int64_t x, y;
    int want;
    std::vector<int> asked;
  };
  // Bounds include their minimum and exclude their maximum: x 2559 belongs to display 0, 2560 to
  // display 1, and 4480 to none. The search stops at the first hit, so (3000, 500) asks 0 and 1
  // only. (3000, 1200) lies below display 1 and outside the others, so all three are asked and
  // display 0 is taken, without asking for its bounds again.
  const Case cases[] = {
      {3000, 500, 1, {0, 1}},      {2560, 0, 1, {0, 1}},    {2559, 1439, 0, {0}},
      {3000, 1200, 0, {0, 1, 2}},  {-5, 100, 0, {0, 1, 2}}, {0, 0, 0, {0}},
      {100, -1, 2, {0, 1, 2}},     {100, 0, 0, {0}},        {4480, 0, 0, {0, 1, 2}},
      {1919, -1080, 2, {0, 1, 2}},
  };
  for (const Case& c : cases) {
    FakeDisplays d(kLayout);
    auto shot = Screen(d, c.x, c.y);
    ASSERT_TRUE(shot) << shot.error().Text();
    EXPECT_EQ(d.captured, std::vector<int>{c.want}) << c.x << "," << c.y;
    EXPECT_EQ(d.asked, c.asked) << c.x << "," << c.y;
    const Bounds& b = kLayout[static_cast<std::size_t>(c.want)];
    EXPECT_EQ(shot->Width, b.MaxX - b.MinX);
    EXPECT_EQ(shot->Height, b.MaxY - b.MinY);
  }
}

TEST(Screen, EncodesTheChosenDisplay) {
  FakeDisplays d({{0, 0, 4, 3}, {4, 0, 10, 2}});
  // The point (5, 1) lies in the second display, x 4 to 10 and y 0 to 2, hence 6 by 2 pixels of
  // value 2. The decoded picture has three bytes per pixel, 36 in all.
  auto shot = Screen(d, 5, 1);
  ASSERT_TRUE(shot);
  auto png = testcapture::Decode(shot->PNG);
  ASSERT_TRUE(png.ok);
  EXPECT_EQ(png.width, 6u);
  EXPECT_EQ(png.height, 2u);
  EXPECT_EQ(png.rgb, std::vector<std::uint8_t>(6 * 2 * 3, 2));
}

TEST(Screen, MirroredDisplaysGiveTheLowerIndex) {
  FakeDisplays d({{0, 0, 64, 48}, {100, 0, 164, 48}, {100, 0, 164, 48}});
  // The point lies in displays 1 and 2 alike, and the search ends at the first of them.
  ASSERT_TRUE(Screen(d, 120, 10));
  EXPECT_EQ(d.captured, std::vector<int>{1});
}

TEST(Screen, Errors) {
  FakeDisplays none({});
  auto shot = Screen(none, 0, 0);
  ASSERT_FALSE(shot);
  EXPECT_EQ(shot.error().Text(), "no active display");
  EXPECT_TRUE(none.captured.empty());

  FakeDisplays failing(kLayout);
  failing.fail_text = "cannot capture display";
  shot = Screen(failing, 3000, 500);
  ASSERT_FALSE(shot);
  EXPECT_EQ(shot.error().Text(), "capture display 1: cannot capture display");
  ASSERT_NE(shot.error().Cause(), nullptr);
  EXPECT_EQ(shot.error().Cause()->Text(), "cannot capture display");

  // A display that fails while it is read and encoded: the same text.
  FakeDisplays unreadable(kLayout);
  unreadable.read_fail_text = "cannot capture display";
  // The failure comes while the picture is being encoded, yet it must be reported against the
  // display and not as "encode capture", the prefix of the next case.
  shot = Screen(unreadable, 3000, 500);
  ASSERT_FALSE(shot);
  EXPECT_EQ(shot.error().Text(), "capture display 1: cannot capture display");

  // Empty bounds reach the encoder as an empty image.
  FakeDisplays empty({{0, 0, 0, 0}});
  // An empty rectangle contains no point, not even (0, 0), so display 0 is taken as the fallback
  // and the encoder is the one to refuse.
  shot = Screen(empty, 0, 0);
  ASSERT_FALSE(shot);
  EXPECT_EQ(shot.error().Text(), "encode capture: width or height should be > 0");
}

// Rows in memory that note the thread reading each strip.
class WatchedRows final : public RowSource {
 public:
  struct Log {
    std::mutex mu;
    std::vector<testutil::ThreadStat> readers;
  };

  // `first_wait`: how long each band's first strip takes to arrive.
  WatchedRows(std::uint32_t w, std::uint32_t h, std::chrono::milliseconds first_wait = {})
      : first_wait_(first_wait),
        pixels_(std::size_t{w} * h * 4, 7),
        inner_(MemoryRows({pixels_.data(), w, h, std::size_t{w} * 4, PixelFormat::RGBX}, {}, 1)) {}

  std::uint32_t Width() const override { return inner_->Width(); }
  std::uint32_t Height() const override { return inner_->Height(); }
  common::Result<std::unique_ptr<StripReader>> Band(std::uint32_t first,
                                                    std::uint32_t last) override {
    struct Reader final : StripReader {
      std::unique_ptr<StripReader> inner;
      std::shared_ptr<Log> log;
      std::chrono::milliseconds wait{};
      common::Result<Pixels> Next() override {
        if (auto s = testutil::ReadThreadStat(::gettid())) {
          std::lock_guard lock(log->mu);
          log->readers.push_back(*s);
        }
        std::this_thread::sleep_for(std::exchange(wait, {}));
        return inner->Next();
      }
    };
    auto band = inner_->Band(first, last);
    if (!band) return std::unexpected(band.error());
    auto r = std::make_unique<Reader>();
    r->inner = std::move(*band);
    r->log = log;
    r->wait = first_wait_;
    return r;
  }

  // Shared, so that the log outlives the rows: Screen is done with them before the test looks at
  // the entries.
  std::shared_ptr<Log> log = std::make_shared<Log>();

 private:
  std::chrono::milliseconds first_wait_;
  std::vector<std::uint8_t> pixels_;
  // Must stay below pixels_: members are initialised in declaration order, and inner_ is built
  // from pixels_.data().
  std::unique_ptr<RowSource> inner_;
};

class WatchedDisplay : public Displays {
 public:
  int Count() override { return 1; }
  Bounds BoundsOf(int) override { return {0, 0, 64, 48}; }
  common::Result<std::unique_ptr<RowSource>> Capture(int) override {
    auto rows = std::make_unique<WatchedRows>(64, 48);
    // Taken before the rows leave for Screen as a plain RowSource, which has no log to ask for.
    log = rows->log;
    return rows;
  }
  std::shared_ptr<WatchedRows::Log> log;
};

// The display is read on the capturing thread as it is; only the encoding
// after it yields to the programs in front.
TEST(Screen, ReadsThePixelsAtOnceAndEncodesInTheBackground) {
  const auto self = testutil::ReadThreadStat(::gettid());
  ASSERT_TRUE(self);
  ASSERT_LT(self->nice, common::kBackgroundNice);
  WatchedDisplay d;
  ASSERT_TRUE(Screen(d, 1, 1));
  ASSERT_EQ(d.log->readers.size(), 48u);  // a strip per row
  for (const auto& r : d.log->readers) {
    EXPECT_EQ(r.tid, self->tid);
    EXPECT_EQ(r.nice, self->nice);
  }
  EXPECT_EQ(testutil::ReadThreadStat(::gettid())->nice, self->nice);

  for (const unsigned bands : {1u, 3u}) {
    WatchedRows rows(64, 48);
    // Time enough that no load beside the test sends it on at a nice value.
    ASSERT_TRUE(
        EncodePNG(rows, {.bands = bands, .background = true, .idle_for = std::chrono::minutes(1)}));
    std::set<pid_t> threads;
    for (const auto& r : rows.log->readers) {
      threads.insert(r.tid);
      EXPECT_NE(r.tid, self->tid);
      EXPECT_EQ(r.name, "fh-encode");
      EXPECT_EQ(r.policy, SCHED_IDLE);
    }
    EXPECT_EQ(threads.size(), bands);
  }
  EXPECT_EQ(testutil::ReadThreadStat(::gettid())->policy, self->policy);
}

// Encoding that the idle class has not finished in its time goes on at
// background priority from where it paused, and the file is the same.
TEST(Screen, EncodingLeftInTheIdleClassTooLongGoesOnAtBackgroundPriority) {
  const unsigned bands = 3;
  WatchedRows plain(64, 48);
  const auto want = EncodePNG(plain, {.bands = bands});
  ASSERT_TRUE(want);

  // Each band's first strip comes well after the idle class's time is up.
  WatchedRows rows(64, 48, std::chrono::milliseconds(300));
  const auto got = EncodePNG(rows, {.bands = bands, .background = true, .idle_for = {}});
  ASSERT_TRUE(got);
  EXPECT_TRUE(std::ranges::equal(std::span<const std::uint8_t>(*got),
                                 std::span<const std::uint8_t>(*want)));
  int idle = 0, niced = 0;
  for (const auto& r : rows.log->readers) {
    EXPECT_EQ(r.name, "fh-encode");
    if (r.policy == SCHED_IDLE) {
      ++idle;
    } else {
      EXPECT_EQ(r.policy, SCHED_OTHER);
      EXPECT_EQ(r.nice, common::kBackgroundNice);
      ++niced;
    }
  }
  // At most the first strip of each band (a strip per row) was asked for in
  // the idle class, the others after the pause.
  EXPECT_LE(idle, static_cast<int>(bands));
  EXPECT_EQ(idle + niced, 48);
}

}  // namespace
}  // namespace framehold::capture
