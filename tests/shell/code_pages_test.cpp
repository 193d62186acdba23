#include "internal/shell/code_pages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace framehold::shell {
namespace {

// Dropping the C and C++ libraries' pages from under the running test: only
// pages that can come back unchanged go, so everything still works and every
// value their writable data held is still there.
TEST(ReleaseCodePages, DropsReadOnlyPagesAndKeepsTheProcessWorking) {
  ASSERT_EQ(setenv("FRAMEHOLD_CODE_PAGES_TEST", "kept", 1), 0);
  std::vector<std::string> words{"shutter", "aperture", "frame"};

  EXPECT_GT(ReleaseCodePages({"libc.so", "libstdc++"}), 0u);

  std::sort(words.begin(), words.end());
  EXPECT_EQ(words, (std::vector<std::string>{"aperture", "frame", "shutter"}));
  EXPECT_STREQ(std::getenv("FRAMEHOLD_CODE_PAGES_TEST"), "kept");
  EXPECT_EQ(std::to_string(42) + "mm", "42mm");
  // Dropped pages come back: a second pass finds them resident again.
  EXPECT_GT(ReleaseCodePages({"libc.so", "libstdc++"}), 0u);
}

TEST(ReleaseCodePages, NothingForLibrariesNotLoaded) {
  EXPECT_EQ(ReleaseCodePages({"libframehold-no-such-library"}), 0u);
  EXPECT_EQ(ReleaseCodePages({}), 0u);
}

}  // namespace
}  // namespace framehold::shell
