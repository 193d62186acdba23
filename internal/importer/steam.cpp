/*
 * Finds the name of the game a Steam screenshot belongs to. SteamLayout takes the Steam root and
 * the app id from the path; SteamNames::Name then looks for that app's manifest in each library
 * that Libraries lists for the root. Both lookups are cached for the life of the object. A file
 * that is absent, too large or unparsable is treated as holding nothing.
 */
#include "internal/importer/steam.h"

#include <algorithm>
#include <fstream>
#include <iterator>

#include "internal/importer/vdf.h"

namespace framehold::importer {
namespace {

// Steam's own files are small; anything larger is not one of them.
constexpr std::size_t kMaxFileBytes = 4 * 1024 * 1024;

std::optional<VdfNode> ReadVdf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text;
  // One byte over the limit tells a file of exactly the limit from a larger one.
  text.resize(kMaxFileBytes + 1);
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  // A shorter file ends the read early and sets the stream's fail state, so the count gives the
  // real length.
  text.resize(static_cast<std::size_t>(in.gcount()));
  if (text.size() > kMaxFileBytes) return std::nullopt;
  auto doc = ParseVdf(text);
  if (!doc) return std::nullopt;
  return std::move(*doc);
}

// Joins with append: GCC 12 warns falsely (-Wrestrict) on chains of operator+.
std::string Join(std::string_view a, std::string_view b, std::string_view c = {}) {
  std::string out;
  out.reserve(a.size() + b.size() + c.size());
  out.append(a).append(b).append(c);
  return out;
}

bool AllDigits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Empty parts are kept: "/a/b" gives "", "a" and "b". The parts are views into path, and
// SteamLayout relies on that to compute an offset.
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

}  // namespace

std::optional<SteamShot> SteamLayout(std::string_view path) {
  const std::vector<std::string_view> p = Split(path);
  // userdata/<user>/760/remote/<appid>/screenshots/<file...>
  for (std::size_t i = p.size(); i-- > 0;) {
    // The search runs from the end, so the innermost matching userdata folder wins. At least one
    // part has to follow "screenshots".
    if (p[i] != "userdata" || i + 6 >= p.size()) continue;
    if (!AllDigits(p[i + 1]) || p[i + 2] != "760" || p[i + 3] != "remote" || !AllDigits(p[i + 4]) ||
        p[i + 5] != "screenshots") {
      continue;
    }
    // For /games/Steam/userdata/... the offset is 13, which leaves "/games/Steam/" and, without
    // its slash, the root.
    std::string_view root = path.substr(0, static_cast<std::size_t>(p[i].data() - path.data()));
    while (root.size() > 1 && root.ends_with('/')) root.remove_suffix(1);
    SteamShot shot;
    shot.root = root.empty() ? std::string_view(".") : root;
    shot.appid = p[i + 4];
    return shot;
  }
  return std::nullopt;
}

// Takes no lock of its own: Name calls it with mu_ held. The root comes first and is not added
// again if the file lists it too.
std::vector<std::string> SteamNames::Libraries(const std::string& root) {
  if (auto it = libraries_.find(root); it != libraries_.end()) return it->second;
  std::vector<std::string> libs = {root};
  if (auto doc = ReadVdf(Join(root, "/steamapps/libraryfolders.vdf"))) {
    if (const VdfNode* folders = doc->Find("libraryfolders")) {
      for (const auto& [key, node] : folders->children) {
        // Current files: "0" { "path" "..." ... }; older ones: "1" "/path".
        std::string path = node.block       ? std::string(node.Text("path"))
                           : AllDigits(key) ? node.value
                                            : std::string();
        if (!path.empty() && std::find(libs.begin(), libs.end(), path) == libs.end()) {
          libs.push_back(std::move(path));
        }
      }
    }
  }
  libraries_[root] = libs;
  return libs;
}

std::string SteamNames::Name(const SteamShot& shot) {
  std::lock_guard lock(mu_);
  const auto key = std::make_pair(shot.root, shot.appid);
  if (auto it = names_.find(key); it != names_.end()) return it->second;
  std::string name;
  for (const std::string& lib : Libraries(shot.root)) {
    auto doc = ReadVdf(Join(lib, "/steamapps/appmanifest_", shot.appid + ".acf"));
    if (!doc) continue;
    const VdfNode* app = doc->Find("AppState");
    // The manifest must carry the app id itself; its file name is not enough.
    if (app == nullptr || app->Text("appid") != shot.appid) continue;
    name = std::string(app->Text("name"));
    if (!name.empty()) break;
  }
  // An empty name is cached as well, so a game installed later is not looked up again.
  names_[key] = name;
  return name;
}

}  // namespace framehold::importer
