// The parts of the portal path that need no desktop: where a display lies in
// the desktop's picture, cutting it out, and taking the picture's file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "internal/capture/desktop_picture.h"
#include "internal/capture/png.h"
#include "internal/capture/resample.h"
#include "internal/capture/taken_file.h"

namespace framehold::capture {
namespace {

TEST(Place, PlacesTheDisplayInThePicture) {
  // Outputs as the compositor describes them: logical place and size, pixels.
  const OutputGeometry left1{0, 0, 1280, 720, 1280, 720}, right2{1280, 0, 1280, 720, 2560, 1440},
      frac{0, 0, 1706, 960, 2560, 1440};
  struct Case {
    const char* what;
    std::uint32_t pic_w, pic_h;
    DesktopLayout layout;
    x11::Monitor m;
    bool ok;
    Placement want;
  } cases[] = {
      // Unscaled: the whole screen, or the display alone.
      {"whole screen",
       3200,
       1080,
       {3200, 1080, {}},
       {1280, 0, 1920, 1080},
       true,
       {{1280, 0, 1920, 1080}, 1920, 1080}},
      {"whole screen, below",
       3200,
       1080,
       {3200, 1080, {}},
       {0, 360, 1280, 720},
       true,
       {{0, 360, 1280, 720}, 1280, 720}},
      {"display alone",
       1920,
       1080,
       {3200, 1080, {}},
       {1280, 0, 1920, 1080},
       true,
       {{0, 0, 1920, 1080}, 1920, 1080}},
      // Scale 2, as the compositor says and as read from the picture alone.
      {"scale 2",
       2560,
       1440,
       {1280, 720, {{0, 0, 1280, 720, 2560, 1440}}},
       {0, 0, 1280, 720},
       true,
       {{0, 0, 2560, 1440}, 2560, 1440}},
      {"scale 2 read from the picture",
       6400,
       2160,
       {3200, 1080, {}},
       {1280, 0, 1920, 1080},
       true,
       {{2560, 0, 3840, 2160}, 3840, 2160}},
      // 1.5: Xwayland rounds the monitor to 1704 of the output's 1706 units.
      {"scale 1.5",
       2560,
       1440,
       {1704, 960, {frac}},
       {0, 0, 1704, 960},
       true,
       {{0, 0, 2560, 1440}, 2560, 1440}},
      {"scale 1.5 read from the picture",
       2560,
       1440,
       {1704, 960, {}},
       {0, 0, 1704, 960},
       true,
       {{0, 0, 2560, 1440}, 2560, 1440}},
      // Scales 1 and 2 drawn all at 2: the scale-1 output halved.
      {"mixed, scale 1",
       5120,
       1440,
       {2560, 720, {left1, right2}},
       {0, 0, 1280, 720},
       true,
       {{0, 0, 2560, 1440}, 1280, 720}},
      {"mixed, scale 2",
       5120,
       1440,
       {2560, 720, {left1, right2}},
       {1280, 0, 1280, 720},
       true,
       {{2560, 0, 2560, 1440}, 2560, 1440}},
      // A desktop drawn in logical units: the scaled output grown to its pixels.
      {"logical picture",
       2560,
       720,
       {2560, 720, {left1, right2}},
       {1280, 0, 1280, 720},
       true,
       {{1280, 0, 1280, 720}, 2560, 1440}},
      // No layout explains these: changed meanwhile, or not one scale.
      {"beyond the screen", 3200, 1080, {3200, 1080, {}}, {1400, 0, 1920, 1080}, false, {}},
      {"left of the screen", 3200, 1080, {3200, 1080, {}}, {-10, 0, 1920, 1080}, false, {}},
      {"two scales at once", 5120, 720, {2560, 720, {left1, right2}}, {0, 0, 1280, 720}, false, {}},
  };
  for (const Case& c : cases) {
    auto got = Place(c.pic_w, c.pic_h, c.layout, c.m);
    ASSERT_EQ(got.has_value(), c.ok) << c.what;
    if (c.ok) {
      EXPECT_EQ(*got, c.want) << c.what << ": " << got->area.x << "," << got->area.y << " "
                              << got->area.width << "x" << got->area.height << " -> " << got->width
                              << "x" << got->height;
    }
  }
  EXPECT_EQ(Place(100, 50, {300, 200, {}}, {0, 0, 300, 200}).error().Text(),
            "the desktop's picture is 100x50, which no layout of the screen (300x200) explains "
            "for the display (300x200 at 0,0)");
  EXPECT_EQ(Place(5120, 720, {2560, 720, {left1, right2}}, {1280, 0, 1280, 720}).error().Text(),
            "the desktop's picture is 5120x720, which no layout of the screen (2560x720) "
            "explains for the display (1280x720 at 1280,0, 2560x1440 pixels)");
}

// Each pixel tells where it is: (x, y, x ^ y).
std::vector<std::uint8_t> Gradient(std::uint32_t w, std::uint32_t h) {
  std::vector<std::uint8_t> px(std::size_t{w} * h * 3);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint8_t* p = &px[(std::size_t{y} * w + x) * 3];
      p[0] = static_cast<std::uint8_t>(x), p[1] = static_cast<std::uint8_t>(y),
      p[2] = static_cast<std::uint8_t>(x ^ y);
    }
  }
  return px;
}

TEST(MonitorInPicture, CutsTheDisplayOutOfTheDesktop) {
  const auto px = Gradient(300, 200);
  auto png = EncodePNG(Pixels{px.data(), 300, 200, 300 * 3, PixelFormat::RGB});
  ASSERT_TRUE(png);
  auto rows = MonitorInPicture(*png, {300, 200, {}}, {120, 50, 100, 80});
  ASSERT_TRUE(rows) << rows.error().Text();
  ASSERT_EQ((*rows)->Width(), 100u);
  ASSERT_EQ((*rows)->Height(), 80u);
  auto band = (*rows)->Band(0, 80);
  ASSERT_TRUE(band);
  std::uint32_t y = 0;
  for (auto strip = (*band)->Next(); strip && strip->height > 0; strip = (*band)->Next()) {
    for (std::uint32_t r = 0; r < strip->height; ++r, ++y) {
      const std::uint8_t* want = &px[(std::size_t{y + 50} * 300 + 120) * 3];
      ASSERT_EQ(std::memcmp(strip->data + r * strip->stride, want, 100 * 3), 0) << "row " << y;
    }
  }
  EXPECT_EQ(y, 80u);

  const std::vector<std::uint8_t> junk = {1, 2, 3};
  EXPECT_FALSE(MonitorInPicture(junk, {300, 200, {}}, {0, 0, 300, 200}));
}

// The RGB rows of a source, as one buffer.
std::vector<std::uint8_t> AllRows(RowSource& rows) {
  std::vector<std::uint8_t> out;
  auto band = rows.Band(0, rows.Height());
  EXPECT_TRUE(band);
  if (!band) return out;
  for (auto strip = (*band)->Next(); strip && strip->height > 0; strip = (*band)->Next()) {
    for (std::uint32_t r = 0; r < strip->height; ++r) {
      const std::uint8_t* row = strip->data + r * strip->stride;
      out.insert(out.end(), row, row + std::size_t{strip->width} * 3);
    }
  }
  return out;
}

// Outputs at scales 1 and 2 drawn all at 2: the scale-1 output comes back
// at its own size, exactly as it was before it was doubled; the scale-2 one
// as it is in the picture.
TEST(MonitorInPicture, BringsEachOutputToItsOwnScale) {
  const auto one = Gradient(200, 100), two = Gradient(400, 200);
  std::vector<std::uint8_t> pic(std::size_t{800} * 200 * 3);
  for (std::uint32_t y = 0; y < 200; ++y) {
    for (std::uint32_t x = 0; x < 400; ++x) {
      std::memcpy(&pic[(std::size_t{y} * 800 + x) * 3],
                  &one[(std::size_t{y / 2} * 200 + x / 2) * 3], 3);
    }
    std::memcpy(&pic[(std::size_t{y} * 800 + 400) * 3], &two[std::size_t{y} * 400 * 3], 400 * 3);
  }
  auto png = EncodePNG(Pixels{pic.data(), 800, 200, 800 * 3, PixelFormat::RGB});
  ASSERT_TRUE(png);
  const DesktopLayout layout{400, 100, {{0, 0, 200, 100, 200, 100}, {200, 0, 200, 100, 400, 200}}};
  auto rows = MonitorInPicture(*png, layout, {0, 0, 200, 100});
  ASSERT_TRUE(rows) << rows.error().Text();
  ASSERT_EQ((*rows)->Width(), 200u);
  ASSERT_EQ((*rows)->Height(), 100u);
  EXPECT_TRUE(AllRows(**rows) == one);
  rows = MonitorInPicture(*png, layout, {200, 0, 200, 100});
  ASSERT_TRUE(rows) << rows.error().Text();
  EXPECT_TRUE(AllRows(**rows) == two);

  // Grown (a picture in logical units, a scale-2 output): the size of its
  // pixels, each between its neighbours in the source.
  auto grown = Resampled(Pixels{one.data(), 200, 100, 200 * 3, PixelFormat::RGB}, 400, 200);
  ASSERT_TRUE(grown);
  const auto big = AllRows(**grown);
  ASSERT_EQ(big.size(), std::size_t{400} * 200 * 3);
  EXPECT_EQ(big[0], one[0]);
  EXPECT_EQ(big[(std::size_t{199} * 400 + 399) * 3 + 1],
            one[(std::size_t{99} * 200 + 199) * 3 + 1]);
  EXPECT_EQ(big[(std::size_t{10} * 400 + 21) * 3], 10);  // between x = 10 and 11 of the source
}

class TakeFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/framehold-take-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string Write(const std::string& name, const std::string& bytes) {
    const std::string path = dir_ + "/" + name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  std::string dir_;
};

TEST_F(TakeFileTest, ReadsAndDeletesTheUsersOwnFile) {
  const std::string path = Write("out.png", "picture");
  auto got = TakeFile(path, geteuid());
  ASSERT_TRUE(got) << got.error().Text();
  EXPECT_EQ(std::string(got->begin(), got->end()), "picture");
  EXPECT_FALSE(std::filesystem::exists(path));
}

// What another user can leave at the portal's fixed name: nothing of it is
// read, and it stays where it is.
TEST_F(TakeFileTest, RefusesWhatIsNotTheUsersRegularFile) {
  const std::string target = Write("secret", "not yours");
  const std::string link = dir_ + "/link.png";
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  const std::string fifo = dir_ + "/fifo.png";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string folder = dir_ + "/folder.png";
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  const std::string foreign = Write("foreign.png", "someone else's");
  struct Case {
    std::string path;
    uid_t owner;
    std::string error;
  } cases[] = {
      {link, geteuid(), link + " is a symbolic link"},
      {fifo, geteuid(), fifo + " is not a regular file"},
      {folder, geteuid(), folder + " is not a regular file"},
      // The file belongs to this process's user; the call expects another.
      {foreign, geteuid() + 1, foreign + " belongs to another user"},
  };
  for (const Case& c : cases) {
    auto got = TakeFile(c.path, c.owner);
    ASSERT_FALSE(got) << c.path;
    EXPECT_EQ(got.error().Text(), c.error);
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(c.path))) << c.path;
  }
  EXPECT_TRUE(std::filesystem::exists(target));
  EXPECT_FALSE(TakeFile(dir_ + "/missing.png", geteuid()));
}

}  // namespace
}  // namespace framehold::capture
