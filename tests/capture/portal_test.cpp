// PortalScreenshot against a stand-in portal (fake_portal.py) on a private
// session bus: what each answer of a desktop becomes.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "internal/capture/portal_screenshot.h"

namespace framehold::capture {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

void Mode(const std::string& line) {
  const char* file = std::getenv("FAKE_PORTAL_MODE");
  ASSERT_NE(file, nullptr) << "run under fake_portal.py";
  std::ofstream(file) << line << "\n";
}

std::string Log() {
  std::ifstream f(std::string(std::getenv("FAKE_PORTAL_MODE")) + ".log");
  return {std::istreambuf_iterator<char>(f), {}};
}

std::string Picture(const std::string& bytes) {
  const std::string path = std::string(std::getenv("HOME")) + "/shot.png";
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

TEST(Portal, TakesTheFileItNames) {
  const std::string path = Picture("picture bytes");
  Mode("answer 0 file://" + path);
  auto got = PortalScreenshot(milliseconds(10000));
  ASSERT_TRUE(got) << got.error().Text();
  EXPECT_EQ(std::string(got->begin(), got->end()), "picture bytes");
  EXPECT_FALSE(fs::exists(path));
  EXPECT_NE(Log().find("interactive=False"), std::string::npos) << Log();
}

TEST(Portal, RefusalsSayWhatHappened) {
  struct Case {
    std::string mode;
    std::string error;
  } cases[] = {
      // GNOME after "no" to its question: how to allow it again.
      {"answer 2", "allow it again with: gdbus call --session"},
      {"answer 1", "the desktop cancelled the screenshot"},
      {"answer 0", "the desktop's screenshot is not a local file"},
      {"answer 0 file:///nonexistent/shot.png", "No such file or directory"},
  };
  fs::create_directories(std::string(std::getenv("HOME")) + "/Pictures");
  for (const Case& c : cases) {
    Mode(c.mode);
    auto got = PortalScreenshot(milliseconds(10000));
    ASSERT_FALSE(got) << c.mode;
    EXPECT_NE(got.error().Text().find(c.error), std::string::npos) << got.error().Text();
  }
}

// A dialog nobody answers: the capture gives up when its time is over.
TEST(Portal, WaitsForAnAnswerNoLongerThanAllowed) {
  Mode("silent");
  auto got = PortalScreenshot(milliseconds(1500));
  ASSERT_FALSE(got);
  EXPECT_NE(got.error().Text().find("did not answer"), std::string::npos) << got.error().Text();
}

// KDE answers "cancelled" while the pictures folder is missing.
TEST(Portal, MakesTheMissingPicturesFolderAndAsksAgain) {
  const std::string pictures = std::string(std::getenv("HOME")) + "/Pictures";
  fs::remove_all(pictures);
  const std::string path = Picture("kde picture");
  Mode("kde file://" + path);
  auto got = PortalScreenshot(milliseconds(10000));
  ASSERT_TRUE(got) << got.error().Text();
  EXPECT_EQ(std::string(got->begin(), got->end()), "kde picture");
  EXPECT_TRUE(fs::is_directory(pictures));
}

}  // namespace
}  // namespace framehold::capture
