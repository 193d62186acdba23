/*
 * Turns a ZonedTime into text and RFC 3339 text back into a ZonedTime. Both formatters go through
 * ToCivil, which adds the offset and splits the sum into calendar fields; the parser goes the
 * other way and subtracts the offset at the end. The system's zone rules are consulted only when
 * Local looks up an offset, so formatting and parsing do not depend on TZ.
 */
#include "internal/common/timefmt.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace framehold::common {
namespace {

struct Civil {
  int year, month, day, hour, minute, second;
};

Civil ToCivil(const ZonedTime& t) {
  using namespace std::chrono;
  const std::int64_t local = t.unix_seconds + t.offset_seconds;
  // Rounds down for times before 1970 too, where plain division would round towards zero. For
  // local = -1 it gives day -1, and sod becomes 86399: 1969-12-31, 23:59:59.
  const sys_days day{days{local >= 0 ? local / 86400 : (local - 86399) / 86400}};
  const std::int64_t sod =
      local - static_cast<std::int64_t>(day.time_since_epoch().count()) * 86400;
  const year_month_day ymd{day};
  return {static_cast<int>(ymd.year()),
          static_cast<int>(static_cast<unsigned>(ymd.month())),
          static_cast<int>(static_cast<unsigned>(ymd.day())),
          static_cast<int>(sod / 3600),
          static_cast<int>(sod / 60 % 60),
          static_cast<int>(sod % 60)};
}

// Reads exactly n ASCII digits; signs and blanks are refused. out is written only on success.
bool Digits(std::string_view s, std::size_t pos, std::size_t n, int& out) {
  if (pos + n > s.size()) return false;
  int v = 0;
  for (std::size_t i = pos; i < pos + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
  }
  out = v;
  return true;
}

}  // namespace

ZonedTime ZonedTime::Local(std::int64_t unix_seconds) {
  std::time_t tt = static_cast<std::time_t>(unix_seconds);
  std::tm tm{};
  localtime_r(&tt, &tm);
  // The offset in force at that instant, summer time included, not the one in force today.
  return {unix_seconds, static_cast<std::int32_t>(tm.tm_gmtoff)};
}

ZonedTime ZonedTime::Now() { return Local(static_cast<std::int64_t>(std::time(nullptr))); }

std::string Rfc3339(const ZonedTime& t) {
  const Civil c = ToCivil(t);
  char buf[80];
  int n = std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", c.year, c.month, c.day,
                        c.hour, c.minute, c.second);
  std::string out(buf, static_cast<std::size_t>(n));
  if (t.offset_seconds == 0) {
    out.push_back('Z');
  } else {
    // The sign is printed separately, so the division works on the absolute value: -19800 gives
    // 330 minutes and "-05:30".
    const int off = std::abs(t.offset_seconds) / 60;
    std::snprintf(buf, sizeof buf, "%c%02d:%02d", t.offset_seconds < 0 ? '-' : '+', off / 60,
                  off % 60);
    out.append(buf);
  }
  return out;
}

std::string FileStamp(const ZonedTime& t) {
  const Civil c = ToCivil(t);
  char buf[80];
  std::snprintf(buf, sizeof buf, "%04d%02d%02d-%02d%02d%02d", c.year, c.month, c.day, c.hour,
                c.minute, c.second);
  return buf;
}

Result<ZonedTime> ParseRfc3339(std::string_view s) {
  auto bad = [&] { return Fail("parsing time " + std::string(s) + ": not an RFC 3339 date-time"); };
  int y, mo, d, h, mi, se;
  // The length test must come before the first s[...]: it makes every index up to 18 valid.
  if (!Digits(s, 0, 4, y) || s.size() < 19 || s[4] != '-' || !Digits(s, 5, 2, mo) || s[7] != '-' ||
      !Digits(s, 8, 2, d) || (s[10] != 'T' && s[10] != 't' && s[10] != ' ') ||
      !Digits(s, 11, 2, h) || s[13] != ':' || !Digits(s, 14, 2, mi) || s[16] != ':' ||
      !Digits(s, 17, 2, se)) {
    return bad();
  }
  std::size_t pos = 19;
  if (pos < s.size() && s[pos] == '.') {
    ++pos;
    const std::size_t start = pos;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') ++pos;
    if (pos == start) return bad();
  }
  int offset = 0;
  if (pos < s.size() && (s[pos] == 'Z' || s[pos] == 'z')) {
    ++pos;
  } else if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) {
    int oh, om;
    if (!Digits(s, pos + 1, 2, oh) || pos + 3 >= s.size() || s[pos + 3] != ':' ||
        !Digits(s, pos + 4, 2, om) || oh > 23 || om > 59) {
      return bad();
    }
    // "-05:30" gives -(5 * 3600 + 30 * 60) = -19800.
    offset = (oh * 3600 + om * 60) * (s[pos] == '-' ? -1 : 1);
    pos += 6;
  } else {
    return bad();
  }
  if (pos != s.size()) return bad();
  using namespace std::chrono;
  const year_month_day ymd{year{y}, month{static_cast<unsigned>(mo)},
                           day{static_cast<unsigned>(d)}};
  // ok() refuses days the month does not have, such as February 30. Second 60 is let through for
  // leap seconds.
  if (!ymd.ok() || h > 23 || mi > 59 || se > 60) return bad();
  const std::int64_t days_since = sys_days{ymd}.time_since_epoch().count();
  // Unix time has no leap seconds, so second 60 becomes the same instant as second 59.
  const std::int64_t local = days_since * 86400 + h * 3600 + mi * 60 + (se == 60 ? 59 : se);
  // The text holds local time, so an offset east of UTC is taken off: 14:03:07+02:00 is 12:03:07
  // UTC.
  return ZonedTime{local - offset, offset};
}

}  // namespace framehold::common
