/*
 * Checks the conversion between a ZonedTime, which pairs Unix seconds with an offset in seconds,
 * and its RFC 3339 and file-name forms. Tests that need the local zone set TZ through a fixture.
 */
#include "internal/common/timefmt.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace framehold::common {
namespace {

// 2025-06-01T12:03:07Z
constexpr std::int64_t kT = 1748779387;

TEST(Rfc3339, Offsets) {
  EXPECT_EQ(Rfc3339({kT, 0}), "2025-06-01T12:03:07Z");
  EXPECT_EQ(Rfc3339({kT, 2 * 3600}), "2025-06-01T14:03:07+02:00");
  // The offset moves the clock shown, not the instant: 12:03 less 9:30 is 02:33.
  EXPECT_EQ(Rfc3339({kT, -(9 * 3600 + 30 * 60)}), "2025-06-01T02:33:07-09:30");
  EXPECT_EQ(Rfc3339({kT, 14 * 3600}), "2025-06-02T02:03:07+14:00");
  EXPECT_EQ(Rfc3339({-1, 0}), "1969-12-31T23:59:59Z");
  EXPECT_EQ(FileStamp({kT, 2 * 3600}), "20250601-140307");
  EXPECT_EQ(FileStamp({kT, 0}), "20250601-120307");
}

class LocalZone : public ::testing::Test {
 protected:
  void SetZone(const char* tz) {
    setenv("TZ", tz, 1);
    tzset();
  }
  // Runs after a failed assertion too, so no zone leaks into later tests.
  void TearDown() override {
    unsetenv("TZ");
    tzset();
  }
};

TEST_F(LocalZone, UsesTheLocalOffset) {
  SetZone("UTC0");
  EXPECT_EQ(Rfc3339(ZonedTime::Local(kT)), "2025-06-01T12:03:07Z");
  SetZone("CET-1CEST,M3.5.0,M10.5.0/3");
  EXPECT_EQ(Rfc3339(ZonedTime::Local(kT)), "2025-06-01T14:03:07+02:00");
  EXPECT_EQ(FileStamp(ZonedTime::Local(kT)), "20250601-140307");
  // The offset is that of the given instant: 180 days earlier is December, so winter time with
  // +01:00 applies.
  EXPECT_EQ(Rfc3339(ZonedTime::Local(kT - 180 * 86400)), "2024-12-03T13:03:07+01:00");
}

TEST(ParseRfc3339, RoundTripsAndRejects) {
  auto t = ParseRfc3339("2025-06-01T14:03:07+02:00");
  ASSERT_TRUE(t);
  // Equality covers the offset as well as the instant.
  EXPECT_EQ(*t, (ZonedTime{kT, 7200}));
  EXPECT_EQ(ParseRfc3339("2025-06-01T12:03:07.999Z").value(), (ZonedTime{kT, 0}));
  for (const char* bad :
       {"", "2025-06-01", "2025-06-01T12:03:07", "2025-13-01T00:00:00Z", "2025-02-30T00:00:00Z",
        "2025-06-01T12:03:07+2:00", "2025-06-01T12:03:07Zjunk"}) {
    EXPECT_FALSE(ParseRfc3339(bad)) << bad;
  }
}

}  // namespace
}  // namespace framehold::common
