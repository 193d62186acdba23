/*
 * Turns the path of a page's request into a relative asset file name and picks its content type
 * from the extension. AssetPath decodes percent escapes first and checks the segments afterwards,
 * so an escaped ".." or slash is judged like a plain one. Anything malformed gives no path instead
 * of a corrected one.
 */
#include "internal/shell/asset_path.h"

#include <array>
#include <utility>

namespace framehold::shell {
namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::string> Unescape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out.push_back(s[i]);
      continue;
    }
    // Two characters must follow the percent sign: "%41" gives 4 * 16 + 1 = 65, "A", while "%4" is
    // refused.
    if (i + 2 >= s.size()) return std::nullopt;
    const int hi = HexValue(s[i + 1]);
    const int lo = HexValue(s[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    const char c = static_cast<char>(hi * 16 + lo);
    // A zero byte would cut the name short wherever it is used as a C string.
    if (c == '\0') return std::nullopt;
    out.push_back(c);
    i += 2;
  }
  return out;
}

}  // namespace

std::optional<std::string> AssetPath(std::string_view requestPath) {
  if (requestPath.empty() || requestPath.front() != '/') return std::nullopt;
  auto decoded = Unescape(requestPath.substr(1));
  if (!decoded) return std::nullopt;
  std::string path = std::move(*decoded);
  if (path.empty()) return std::string("index.html");
  // "/docs/" becomes "docs/index.html", but "//" becomes "/index.html", whose empty first segment
  // is refused below.
  if (path.back() == '/') path += "index.html";

  // Every segment must be a plain name: no "", ".", ".." and no backslash.
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string_view seg(path.data() + start, end - start);
    if (seg.empty() || seg == "." || seg == ".." || seg.find('\\') != std::string_view::npos) {
      return std::nullopt;
    }
    start = end + 1;
  }
  return path;
}

std::string_view MimeType(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 13> kTypes{{
      {".html", "text/html"},
      {".js", "text/javascript"},
      {".mjs", "text/javascript"},
      {".css", "text/css"},
      {".json", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".ttf", "font/ttf"},
      {".txt", "text/plain"},
  }};
  const auto slash = path.rfind('/');
  const auto dot = path.rfind('.');
  // The dot must come after the last slash, so "a.b/c" has no extension.
  if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash)) {
    const std::string_view ext = path.substr(dot);
    for (const auto& [e, type] : kTypes) {
      if (ext.size() == e.size()) {
        bool same = true;
        for (std::size_t i = 0; i < e.size(); ++i) {
          char c = ext[i];
          // Folds ASCII capitals, so "app.min.JS" matches ".js"; entries in kTypes must therefore
          // be lower case.
          if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
          if (c != e[i]) same = false;
        }
        if (same) return type;
      }
    }
  }
  return "application/octet-stream";
}

}  // namespace framehold::shell
