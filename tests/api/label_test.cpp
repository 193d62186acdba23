// Path helpers and the first-value scanner: pure functions with tables.
#include <gtest/gtest.h>

#include "internal/api/json_scan.h"
#include "internal/api/label.h"
#include "internal/common/path.h"

namespace {

using namespace framehold;

TEST(GameLabelID, HashesTheCleanedFolder) {
  // Expected values: SHA-256 of the folder text, first 8 bytes, computed
  // independently (Python's hashlib).
  struct Case {
    const char* path;
    const char* folder;
    const char* label;
  } cases[] = {
      {"/a/b/shot.png", "/a/b", "662b7b62a798bb2d"},
      {"shot.png", ".", "cdb4ee2aea69cc6a"},
      {"/shot.png", "/", "8a5edab282632443"},
      {"a//b/./c/../shot.png", "a/b", "c14cddc033f64b9d"},
      {"../../shot.png", "../..", "0cfd1c96cbc0c0e0"},
      {"/../shot.png", "/", "8a5edab282632443"},
      {"dir/", "dir", "2b64c6d9afd8a34e"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const std::string path = c.path;
    EXPECT_EQ(common::CleanPath(path.substr(0, path.rfind('/') + 1)), c.folder);
    EXPECT_EQ(api::gameLabelID(c.path), c.label);
  }
}

TEST(BaseName, AnnouncedFileName) {
  const std::pair<const char*, const char*> cases[] = {
      {"/a/b/shot.png", "shot.png"},
      {"shot.png", "shot.png"},
      {"a/b/", "b"},
      {"", "."},
      {"///", "/"},
      {"/x", "x"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(api::BaseName(in), want) << in;
}

TEST(FirstValueScanner, FindsTheEndOfTheFirstValue) {
  struct Case {
    const char* input;
    bool done;  // complete within the input
  } cases[] = {
      {R"({"a":"}"})", true},
      {R"({"a":"\"}"})", true},
      {R"({"a":"\\"})", true},
      {R"({"a":[{"b":"]"}]} rest)", true},
      {R"({"a":[1,2])", false},
      {R"("text\"")", true},
      {"  \r\n\t[]", true},
      {"null", false},  // a literal or number ends only at a following byte
      {"null ", true},
      {"123,", true},
      {"\xEF\xBB\xBF{}", true},  // a byte-order mark is not a value
      {"", false},
      {"   ", false},
      {"<html>", true},  // not JSON: handed to the decoder at once
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    // Byte by byte, so that every split of a chunk boundary is covered.
    api::FirstValueScanner s;
    bool done = false;
    for (const char* p = c.input; *p != '\0'; ++p) done = s.Feed(std::string_view(p, 1));
    EXPECT_EQ(done, c.done);
    api::FirstValueScanner whole;
    EXPECT_EQ(whole.Feed(c.input), c.done);
  }
}

}  // namespace
