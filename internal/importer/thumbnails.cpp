/*
 * Recognises a thumbnail from the text of its path alone, by comparing the names of the five
 * folders directly above the file.
 */
#include "internal/importer/thumbnails.h"

#include <algorithm>
#include <array>

namespace framehold::importer {

bool IsSteamThumbnail(std::string_view path) {
  // The last five folders that hold the file, nearest first.
  std::array<std::string_view, 5> up{};
  std::size_t end = path.rfind('/');
  for (std::string_view& name : up) {
    // Too few folders: for "/a/b.png" the first round reads "a" and leaves end at 0, so the second
    // returns here.
    if (end == std::string_view::npos || end == 0) return false;
    const std::size_t start = path.rfind('/', end - 1);
    const std::size_t from = start == std::string_view::npos ? 0 : start + 1;
    name = path.substr(from, end - from);
    end = start;
  }
  const std::string_view appid = up[2];
  return up[0] == "thumbnails" && up[1] == "screenshots" && !appid.empty() &&
         std::all_of(appid.begin(), appid.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
         up[3] == "remote" && up[4] == "760";
}

}  // namespace framehold::importer
