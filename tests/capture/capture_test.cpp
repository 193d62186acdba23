// Screen over a fake display facility: which display is chosen, what is
// asked of the facility, and the errors.
#include "internal/capture/capture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/capture/decode.h"

namespace framehold::capture {
namespace {

// Rows whose reading fails, as a display read while it is encoded can.
class FailingRows final : public RowSource {
 public:
  explicit FailingRows(const char* text) : text_(text) {}
  std::uint32_t Width() const override { return 4; }
  std::uint32_t Height() const override { return 4; }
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
  shot = Screen(unreadable, 3000, 500);
  ASSERT_FALSE(shot);
  EXPECT_EQ(shot.error().Text(), "capture display 1: cannot capture display");

  // Empty bounds reach the encoder as an empty image.
  FakeDisplays empty({{0, 0, 0, 0}});
  shot = Screen(empty, 0, 0);
  ASSERT_FALSE(shot);
  EXPECT_EQ(shot.error().Text(), "encode capture: width or height should be > 0");
}

}  // namespace
}  // namespace framehold::capture
