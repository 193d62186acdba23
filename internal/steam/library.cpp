/*
 * Finds the Steam folder and app id in a screenshot's path, and looks up the app's name in the
 * text files Steam keeps in its library folders. ScreenshotLayout works on the path's text alone,
 * while Libraries and ManifestName read the disk through ReadVdf. A missing, oversized or
 * malformed file counts as absent, so failures show up as a shorter list or an empty name. AppName
 * searches several roots afresh on each call; Names searches one root and remembers the answers
 * under its mutex.
 */
#include "internal/steam/library.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "internal/steam/vdf.h"

namespace framehold::steam {
namespace {

// Steam's own files are small; anything larger is not one of them.
constexpr std::size_t kMaxFileBytes = 4 * 1024 * 1024;

std::optional<VdfNode> ReadVdf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text;
  // One byte more than the limit tells a file that just fits from one that is too big: 4194304
  // bytes pass, while a larger file fills the buffer and is refused below instead of being parsed
  // cut short.
  text.resize(kMaxFileBytes + 1);
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(in.gcount()));
  if (text.size() > kMaxFileBytes) return std::nullopt;
  auto doc = ParseVdf(text);
  if (!doc) return std::nullopt;
  return std::move(*doc);
}

// Joins with append: GCC 12 warns falsely (-Wrestrict) on chains of operator+.
std::string Join(std::string_view a, std::string_view b, std::string_view c = {},
                 std::string_view d = {}) {
  std::string out;
  out.reserve(a.size() + b.size() + c.size() + d.size());
  out.append(a).append(b).append(c).append(d);
  return out;
}

// Also the guard that keeps slashes and dots out of the manifest's file name. Empty text does not
// count as digits.
bool AllDigits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Empty parts are kept: "/a//b" gives "", "a", "", "b". The parts are views into path, and
// ScreenshotLayout computes an offset from their addresses, so they must not become copies.
std::vector<std::string_view> Split(std::string_view path) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// The name in one library's manifest of appid, or "".
std::string ManifestName(const std::string& library, std::string_view appid) {
  // Callers check that appid is all digits before it goes into this path.
  auto doc = ReadVdf(Join(library, "/steamapps/appmanifest_", appid, ".acf"));
  if (!doc) return {};
  const VdfNode* app = doc->Find("AppState");
  if (app == nullptr || app->Text("appid") != appid) return {};
  return std::string(app->Text("name"));
}

}  // namespace

std::optional<Screenshot> ScreenshotLayout(std::string_view path) {
  const std::vector<std::string_view> p = Split(path);
  // userdata/<user>/760/remote/<appid>/screenshots/<file...>
  for (std::size_t i = p.size(); i-- > 0;) {
    // Something must follow "screenshots", if only the empty part after a trailing slash. In
    // "/s/userdata/1/760/remote/440/screenshots/a.jpg" there are 9 parts and i is 2, so 8 < 9
    // passes.
    if (p[i] != "userdata" || i + 6 >= p.size()) continue;
    if (!AllDigits(p[i + 1]) || p[i + 2] != "760" || p[i + 3] != "remote" || !AllDigits(p[i + 4]) ||
        p[i + 5] != "screenshots") {
      continue;
    }
    // The text before "userdata": "/s/" is trimmed to "/s", a lone "/" stays, and a path that
    // starts with "userdata" gives ".".
    std::string_view root = path.substr(0, static_cast<std::size_t>(p[i].data() - path.data()));
    while (root.size() > 1 && root.ends_with('/')) root.remove_suffix(1);
    Screenshot shot;
    shot.root = root.empty() ? std::string_view(".") : root;
    shot.appid = p[i + 4];
    return shot;
  }
  return std::nullopt;
}

std::vector<std::string> Libraries(const std::string& root) {
  std::vector<std::string> libs = {root};
  auto doc = ReadVdf(Join(root, "/steamapps/libraryfolders.vdf"));
  if (!doc) return libs;
  const VdfNode* folders = doc->Find("libraryfolders");
  if (folders == nullptr) return libs;
  // A plain value counts only under a numeric key, so other settings in the same block are not
  // taken for folders.
  for (const auto& [key, node] : folders->children) {
    // Current files: "0" { "path" "..." ... }; older ones: "1" "/path".
    std::string path = node.block       ? std::string(node.Text("path"))
                       : AllDigits(key) ? node.value
                                        : std::string();
    // Compares spelling only, so two different paths to one folder both stay.
    if (!path.empty() && std::find(libs.begin(), libs.end(), path) == libs.end()) {
      libs.push_back(std::move(path));
    }
  }
  return libs;
}

std::string AppName(std::span<const std::string> roots, std::string_view appid) {
  if (!AllDigits(appid)) return {};
  std::vector<std::string> seen;
  for (const std::string& root : roots) {
    for (const std::string& lib : Libraries(root)) {
      // Libraries of two roots often overlap; each is read once.
      if (std::find(seen.begin(), seen.end(), lib) != seen.end()) continue;
      // Recorded before the read, so a library without the manifest is not tried again under a
      // later root.
      seen.push_back(lib);
      if (std::string name = ManifestName(lib, appid); !name.empty()) return name;
    }
  }
  return {};
}

std::vector<std::string> UserRoots(std::string_view home, std::string_view xdgDataHome) {
  std::vector<std::string> candidates;
  if (!home.empty()) candidates.push_back(Join(home, "/.steam/steam"));
  // A relative XDG_DATA_HOME is ignored, as the XDG rules ask, and the default under home is used.
  if (xdgDataHome.starts_with('/')) {
    candidates.push_back(Join(xdgDataHome, "/Steam"));
  } else if (!home.empty()) {
    candidates.push_back(Join(home, "/.local/share/Steam"));
  }
  if (!home.empty()) {
    candidates.push_back(Join(home, "/.var/app/com.valvesoftware.Steam/.local/share/Steam"));
  }
  std::vector<std::string> roots;
  std::vector<std::pair<dev_t, ino_t>> seen;
  for (std::string& c : candidates) {
    // stat follows links, so a link and its target share device and inode; the first candidate's
    // spelling is the one kept.
    struct stat st {};
    if (::stat(c.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
    const auto id = std::make_pair(st.st_dev, st.st_ino);
    if (std::find(seen.begin(), seen.end(), id) != seen.end()) continue;
    seen.push_back(id);
    roots.push_back(std::move(c));
  }
  return roots;
}

std::vector<std::string> UserRoots() {
  const char* home = std::getenv("HOME");
  const char* data = std::getenv("XDG_DATA_HOME");
  return UserRoots(home != nullptr ? home : "", data != nullptr ? data : "");
}

// The lock is held during the file reads too, so threads asking for the same game wait for one
// search instead of repeating it.
std::string Names::Name(const Screenshot& shot) {
  std::lock_guard lock(mu_);
  const auto key = std::make_pair(shot.root, shot.appid);
  if (auto it = names_.find(key); it != names_.end()) return it->second;
  auto libs = libraries_.find(shot.root);
  if (libs == libraries_.end()) libs = libraries_.emplace(shot.root, Libraries(shot.root)).first;
  std::string name;
  if (AllDigits(shot.appid)) {
    for (const std::string& lib : libs->second) {
      name = ManifestName(lib, shot.appid);
      if (!name.empty()) break;
    }
  }
  // An empty name is stored as well, which spares repeated searches for an app without a manifest;
  // one installed later goes unnoticed by this object.
  names_[key] = name;
  return name;
}

}  // namespace framehold::steam
