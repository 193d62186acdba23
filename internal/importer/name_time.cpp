#include "internal/importer/name_time.h"

#include <ctime>

namespace framehold::importer {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Reads n digits at pos, moving pos past them.
bool Number(std::string_view s, std::size_t& pos, std::size_t n, int& out) {
  if (pos + n > s.size()) return false;
  int v = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (!IsDigit(s[pos + i])) return false;
    v = v * 10 + (s[pos + i] - '0');
  }
  pos += n;
  out = v;
  return true;
}

// Reads three numbers of two (four for the first) digits, either run
// together or each pair joined by the same separator from `seps`.
bool Triple(std::string_view s, std::size_t& pos, std::size_t firstWidth, std::string_view seps,
            int (&out)[3]) {
  std::size_t p = pos;
  if (!Number(s, p, firstWidth, out[0])) return false;
  char sep = 0;
  if (p < s.size() && seps.find(s[p]) != std::string_view::npos) sep = s[p++];
  if (!Number(s, p, 2, out[1])) return false;
  if (sep != 0 && (p >= s.size() || s[p++] != sep)) return false;
  if (!Number(s, p, 2, out[2])) return false;
  pos = p;
  return true;
}

std::optional<common::ZonedTime> At(std::string_view s, std::size_t start) {
  std::size_t p = start;
  int date[3], time[3];
  if (!Triple(s, p, 4, "-_.", date)) return std::nullopt;
  if (p < s.size() && std::string_view("_- T").find(s[p]) != std::string_view::npos) ++p;
  if (!Triple(s, p, 2, "-_.:", time)) return std::nullopt;
  if (p < s.size() && IsDigit(s[p])) return std::nullopt;
  const int year = date[0], month = date[1], day = date[2];
  if (year < 1990 || year > 2200 || month < 1 || month > 12 || day < 1 || day > 31 ||
      time[0] > 23 || time[1] > 59 || time[2] > 60) {
    return std::nullopt;
  }
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = time[0];
  tm.tm_min = time[1];
  tm.tm_sec = time[2];
  // The wall-clock time read as UTC; timegm moves 31 February to March, so
  // such a date is not one.
  const std::time_t wall = timegm(&tm);
  if (wall == -1 || tm.tm_mday != day || tm.tm_mon != month - 1) return std::nullopt;
  // The instant whose local time that is: the offset at a first guess, then
  // at the instant it gives (which differs across a change of offset).
  std::time_t utc = wall - common::ZonedTime::Local(wall).offset_seconds;
  utc = wall - common::ZonedTime::Local(utc).offset_seconds;
  return common::ZonedTime::Local(static_cast<std::int64_t>(utc));
}

}  // namespace

std::optional<common::ZonedTime> TimeFromName(std::string_view name) {
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (!IsDigit(name[i]) || (i > 0 && IsDigit(name[i - 1]))) continue;
    if (auto t = At(name, i)) return t;
  }
  return std::nullopt;
}

}  // namespace framehold::importer
