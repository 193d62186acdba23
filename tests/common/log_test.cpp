/*
 * Checks what a log sink receives: one time-stamped line per message, whole even when several
 * threads log at once, with control characters escaped. Each test that installs a sink lets it
 * fill a local vector, and removes it before that vector goes away. LogPrefix is tested by itself
 * under a fixed TZ.
 */
#include "internal/common/log.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "tests/support/pattern.h"

namespace framehold::common {
namespace {

using testutil::Match;
using testutil::Matches;

TEST(Log, OneWholeLinePerMessageFromManyThreads) {
  std::vector<std::string> lines;
  // The lambda takes no lock, so the test relies on Log calling the sink for one message at a
  // time.
  SetLogSink([&](std::string_view line) { lines.emplace_back(line); });
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < 50; ++i)
        Log("thread " + std::to_string(t) + " message " + std::to_string(i));
    });
  }
  // Joining first means that all 4 * 50 = 200 messages are in and no thread still appends when
  // lines is read.
  for (auto& th : threads) th.join();
  SetLogSink(nullptr);
  ASSERT_EQ(lines.size(), 200u);
  for (const auto& l : lines)
    EXPECT_TRUE(Matches(l, R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} thread \d message \d+\n)")) << l;
}

// A message cannot end its line early and forge a line of its own.
TEST(Log, OneLineWhateverTheMessageHolds) {
  std::vector<std::string> lines;
  SetLogSink([&](std::string_view line) { lines.emplace_back(line); });
  Log("upload: server error 500: oops\n2020/01/01 00:00:00 capture ok\r\x1b[2K\xe2\x80\xae");
  Log("caf\xc3\xa9 \xf0\x9f\x8e\xae \\n");
  SetLogSink(nullptr);
  ASSERT_EQ(lines.size(), 2u);
  const std::string shape = R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} ([^\n]*)\n)";
  auto m = Match(lines[0], shape);
  ASSERT_TRUE(m) << lines[0];
  EXPECT_EQ((*m)[1],
            "upload: server error 500: oops\\n2020/01/01 00:00:00 capture ok\\r\\x1b[2K\\u202e");
  m = Match(lines[1], shape);
  ASSERT_TRUE(m) << lines[1];
  EXPECT_EQ((*m)[1], "caf\xc3\xa9 \xf0\x9f\x8e\xae \\n");  // printable text is left as it is
}

TEST(Log, PrefixIsLocalTime) {
  setenv("TZ", "UTC0", 1);
  tzset();
  EXPECT_EQ(LogPrefix(1748779387), "2025/06/01 12:03:07 ");
  // POSIX offsets count westward, so JST-9 is nine hours ahead of UTC: 12:03 becomes 21:03.
  setenv("TZ", "JST-9", 1);
  tzset();
  EXPECT_EQ(LogPrefix(1748779387), "2025/06/01 21:03:07 ");
  unsetenv("TZ");
  tzset();
}

}  // namespace
}  // namespace framehold::common
