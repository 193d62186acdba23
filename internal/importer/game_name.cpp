/*
 * Picks a game name for a path by trying sources from strongest to weakest: the given name, Steam,
 * then the parent folder. A folder counts only if it is neither in the generic list nor shaped
 * like a date. When each source fails, the result is an empty name with source None.
 */
#include "internal/importer/game_name.h"

#include <algorithm>

#include "internal/common/text.h"

namespace framehold::importer {
namespace {

constexpr std::string_view kGeneric[] = {
    "screenshots", "screenshot", "screen shots", "screencaptures", "captures",
    "capture",     "pictures",   "picture",      "pics",           "images",
    "image",       "photos",     "desktop",      "downloads",      "home",
    "tmp",         "temp",       "new folder",   "untitled",       "thumbnails",
    "camera",      "dcim",       "videos",       "video",          "media",
    "import",      "imports",    "misc",         "other",          "unsorted"};

bool IsDigits(std::string_view s, std::size_t n) {
  return s.size() == n &&
         std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool IsDate(std::string_view s) {
  if (IsDigits(s, 4) || IsDigits(s, 8)) return true;
  for (char sep : {'-', '_', '.'}) {
    // The shape alone is tested, not the month's range. Both separators of a full date must be the
    // same, so "2024-05_31" is no date.
    if (s.size() == 7 && s[4] == sep && IsDigits(s.substr(0, 4), 4) && IsDigits(s.substr(5), 2)) {
      return true;
    }
    if (s.size() == 10 && s[4] == sep && s[7] == sep && IsDigits(s.substr(0, 4), 4) &&
        IsDigits(s.substr(5, 2), 2) && IsDigits(s.substr(8), 2)) {
      return true;
    }
  }
  return false;
}

}  // namespace

bool IsGenericFolder(std::string_view name) {
  const std::string trimmed(common::TrimSpace(name));
  if (trimmed.empty() || trimmed == "." || trimmed == "/") return true;
  // The list is in lower case, so the name is folded before the lookup.
  const std::string folded = common::FoldCase(trimmed);
  if (std::find(std::begin(kGeneric), std::end(kGeneric), folded) != std::end(kGeneric)) {
    return true;
  }
  return IsDate(trimmed);
}

GameName GameNamer::Named(std::string_view path) {
  if (!given_.empty()) return {given_, NameSource::Given};
  if (auto shot = steam::ScreenshotLayout(path)) {
    // An empty Steam name is no answer, and the path goes on to the folder rule.
    if (std::string name = steam_.Name(*shot); !name.empty()) {
      return {std::move(name), NameSource::Steam};
    }
  }
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return {};
  std::string_view dir = path.substr(0, slash);
  const std::size_t up = dir.rfind('/');
  // For "a/b/c.png" dir is "a/b" and the folder "b"; for "a/c.png" it is all of dir, "a".
  const std::string_view folder = up == std::string_view::npos ? dir : dir.substr(up + 1);
  if (IsGenericFolder(folder)) return {};
  return {std::string(common::TrimSpace(folder)), NameSource::Folder};
}

}  // namespace framehold::importer
