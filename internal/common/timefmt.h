// Time stamps: a point in time together with the UTC offset it is shown in.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "internal/common/error.h"

namespace framehold::common {

struct ZonedTime {
  std::int64_t unix_seconds = 0;    // seconds since 1970-01-01T00:00:00Z
  std::int32_t offset_seconds = 0;  // east of UTC

  // The current time in the local zone (TZ and the system's zone rules).
  static ZonedTime Now();
  // The given instant in the local zone.
  static ZonedTime Local(std::int64_t unix_seconds);

  bool operator==(const ZonedTime&) const = default;
};

// "2025-06-01T14:03:07+02:00", or "...Z" at offset zero; whole seconds.
std::string Rfc3339(const ZonedTime& t);

// "20250601-140307": the wall-clock time in the time's own offset.
std::string FileStamp(const ZonedTime& t);

// Parses an RFC 3339 date-time ("T" or "t" or a blank between date and
// time, an optional fraction, which is dropped, and "Z" or an offset).
Result<ZonedTime> ParseRfc3339(std::string_view text);

}  // namespace framehold::common
