// PortalScreenshot against a stand-in portal (fake_portal.py) on a private
// session bus: what each answer of a desktop becomes.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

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

// One capture's time covers every step it waits in; past it, the capture
// fails saying which step waited. A margin for a loaded machine, far below
// what any step alone waited for before.
class Deadline : public ::testing::Test {
 protected:
  static constexpr milliseconds kBudget{3000};
  // The call's result and its duration.
  static std::pair<common::Result<std::vector<std::uint8_t>>, milliseconds> Timed() {
    const auto t0 = std::chrono::steady_clock::now();
    auto got = PortalScreenshot(kBudget);
    return {std::move(got),
            std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - t0)};
  }
  static void ExpectOutOfTime(const common::Result<std::vector<std::uint8_t>>& got,
                              milliseconds took, const std::string& step) {
    ASSERT_FALSE(got);
    EXPECT_NE(got.error().Text().find("took longer than its 3 s, waiting for " + step),
              std::string::npos)
        << got.error().Text();
    EXPECT_LT(took, kBudget + milliseconds(1500));
  }
};

// A dialog nobody answers.
TEST_F(Deadline, TheDesktopsAnswer) {
  Mode("silent");
  auto [got, took] = Timed();
  ExpectOutOfTime(got, took, "the desktop's answer to the screenshot request");
}

// KDE's second request, after the missing pictures folder is made, shares
// the first one's time.
TEST_F(Deadline, TheSecondRequest) {
  fs::remove_all(std::string(std::getenv("HOME")) + "/Pictures");
  Mode("kde silent");
  auto [got, took] = Timed();
  ExpectOutOfTime(got, took, "the desktop's answer to the second screenshot request");
}

// Another process of the user holds the turn (its lock file) for longer.
TEST_F(Deadline, AnotherProcessesTurn) {
  const std::string path =
      std::string(std::getenv("XDG_RUNTIME_DIR")) + "/framehold-screenshot.lock";
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(flock(fd, LOCK_EX), 0);
  auto [got, took] = Timed();
  close(fd);
  ExpectOutOfTime(got, took, "another capture of this user");
}

// A capture of this process waits in line behind another one that waits for
// an answer that never comes; it fails by its own time, not the other's.
TEST_F(Deadline, ThisProcesssQueue) {
  Mode("silent");
  const std::size_t asked = Log().size();
  std::thread first([] { (void)PortalScreenshot(milliseconds(6000)); });
  // The first one asks before this one starts.
  for (int i = 0; i < 500 && Log().size() == asked; ++i) {
    std::this_thread::sleep_for(milliseconds(10));
  }
  auto [got, took] = Timed();
  first.join();
  ExpectOutOfTime(got, took, "another capture in this process");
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
