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
#include "internal/capture/taken_file.h"

namespace framehold::capture {
namespace {

TEST(AreaOf, PlacesTheDisplayInThePicture) {
  struct Case {
    std::uint32_t pic_w, pic_h, root_w, root_h;
    x11::Monitor m;
    bool ok;
    PictureArea want;
  } cases[] = {
      // Picture of the whole screen: the display where the root has it.
      {3200, 1080, 3200, 1080, {1280, 0, 1920, 1080}, true, {1280, 0, 1920, 1080}},
      {3200, 1080, 3200, 1080, {0, 360, 1280, 720}, true, {0, 360, 1280, 720}},
      // Picture of the display alone.
      {1920, 1080, 3200, 1080, {1280, 0, 1920, 1080}, true, {0, 0, 1920, 1080}},
      // Scaled outputs, or a layout changed meanwhile: no guessing.
      {6400, 2160, 3200, 1080, {1280, 0, 1920, 1080}, false, {}},
      {3200, 1080, 3200, 1080, {1400, 0, 1920, 1080}, false, {}},
      {3200, 1080, 3200, 1080, {-10, 0, 1920, 1080}, false, {}},
  };
  for (const Case& c : cases) {
    auto got = AreaOf(c.pic_w, c.pic_h, c.root_w, c.root_h, c.m);
    ASSERT_EQ(got.has_value(), c.ok) << c.m.x << "," << c.m.y;
    if (c.ok) {
      EXPECT_EQ(*got, c.want);
    }
  }
  EXPECT_EQ(AreaOf(100, 50, 300, 200, {0, 0, 300, 200}).error().Text(),
            "the desktop's picture is 100x50, which matches neither the screen (300x200) nor "
            "the display (300x200)");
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
  auto rows = MonitorInPicture(*png, 300, 200, {120, 50, 100, 80});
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
  EXPECT_FALSE(MonitorInPicture(junk, 300, 200, {0, 0, 300, 200}));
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
