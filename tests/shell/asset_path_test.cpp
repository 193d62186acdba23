/*
 * Checks two lookups against fixed expectations: AssetPath turns a request path into a file name
 * relative to the web root, or nullopt when the request is refused, and MimeType picks a content
 * type from a file name. Neither test touches a file.
 */
#include "internal/shell/asset_path.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace framehold::shell {
namespace {

TEST(AssetPath, MapsRequestPathsOntoTheWebRoot) {
  struct Case {
    const char* request;
    std::optional<std::string> file;
  };
  // An escaped dot-dot is refused like a plain one, and "/fonts/../index.html" is refused although
  // it would end inside the root.
  const Case cases[] = {
      {"/", "index.html"},
      {"/index.html", "index.html"},
      {"/fonts/Inter.woff2", "fonts/Inter.woff2"},
      {"/fonts/", "fonts/index.html"},
      {"/a%20b.js", "a b.js"},
      {"", std::nullopt},
      {"index.html", std::nullopt},
      {"/../etc/passwd", std::nullopt},
      {"/fonts/../index.html", std::nullopt},
      {"/%2e%2e/index.html", std::nullopt},
      {"/./index.html", std::nullopt},
      {"//index.html", std::nullopt},
      {"/a%2", std::nullopt},
      {"/a%zz", std::nullopt},
      {"/a%00b", std::nullopt},
      {"/a\\b", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    EXPECT_EQ(AssetPath(c.request), c.file);
  }
}

TEST(MimeType, ByExtension) {
  EXPECT_EQ(MimeType("index.html"), "text/html");
  EXPECT_EQ(MimeType("app/main.js"), "text/javascript");
  // The extension matches whatever its case.
  EXPECT_EQ(MimeType("fonts/Inter.WOFF2"), "font/woff2");
  EXPECT_EQ(MimeType("img/a.svg"), "image/svg+xml");
  EXPECT_EQ(MimeType("img/a.png"), "image/png");
  EXPECT_EQ(MimeType("README"), "application/octet-stream");
  // The dot in "v1.0" belongs to a directory, so it starts no extension.
  EXPECT_EQ(MimeType("v1.0/README"), "application/octet-stream");
}

}  // namespace
}  // namespace framehold::shell
