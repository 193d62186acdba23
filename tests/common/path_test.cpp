/*
 * Checks CleanPath on paths as plain text, with no files set up.
 */
#include "internal/common/path.h"

#include <gtest/gtest.h>

namespace framehold::common {
namespace {

TEST(CleanPath, LexicalRules) {
  // A ".." removes the name before it. With none left it stays in a relative path ("a/../.." gives
  // "..") and is dropped at the root ("/.." gives "/").
  const std::pair<const char*, const char*> cases[] = {
      {"", "."},
      {"/", "/"},
      {"//a//b//", "/a/b"},
      {"/a/./b/.", "/a/b"},
      {"/a/b/../c", "/a/c"},
      {"/../a", "/a"},
      {"a/../..", ".."},
      {"../a/..", ".."},
      {"a/./b/", "a/b"},
      {"/home/u/", "/home/u"},
      {"//", "/"},
      {"a/", "a"},
      {"./", "."},
      {"a/..", "."},
      {"../a/../b", "../b"},
      {"/a/../../b", "/b"},
      {"a/./b/.", "a/b"},
      {"..//../", "../.."},
      {"/..", "/"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(CleanPath(in), want) << in;
}

}  // namespace
}  // namespace framehold::common
