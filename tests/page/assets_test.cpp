// The page and its fonts are compiled into the program under the path that
// the shell serves as its web root, byte for byte as in the sources and the
// font packages.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

// Looks up files in the resources compiled into the test program and compares them with the files
// on disk that they should match. Pages are compared with the source tree and fonts with the
// installed packages under node_modules, both found from the source directory set at build time.
// Both readers return an empty string for a file they cannot find, so each comparison first makes
// sure there is content.
const std::string kRoot = "/org/framehold/Framehold/assets/";
const std::string kSource = FRAMEHOLD_SOURCE_DIR;

struct BytesUnref {
  void operator()(GBytes* b) const { g_bytes_unref(b); }
};
struct ErrorFree {
  void operator()(GError* e) const { g_error_free(e); }
};

// Binary mode keeps the bytes as they are.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The resource's bytes, or an empty string when it has no such file.
std::string Resource(const std::string& path) {
  GError* raw = nullptr;
  std::unique_ptr<GBytes, BytesUnref> bytes(
      g_resources_lookup_data(path.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, &raw));
  // Owned before the early return below, so a failed lookup does not leak its error.
  std::unique_ptr<GError, ErrorFree> error(raw);
  if (!bytes) return {};
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes.get(), &size));
  // The data belongs to the GBytes, so it is copied into the string before that reference is
  // dropped on return.
  return {data, size};
}

TEST(Assets, PageIsServedAsWritten) {
  for (const std::string file : {"index.html", "page.css", "page.js"}) {
    SCOPED_TRACE(file);
    const std::string page = ReadFile(kSource + "/cmd/framehold/assets/" + file);
    // Without this, a file missing on both sides would compare as equal.
    ASSERT_FALSE(page.empty());
    EXPECT_EQ(Resource(kRoot + file), page);
  }
}

TEST(Assets, FontsAreThePublishedFaces) {
  const std::vector<std::pair<std::string, std::string>> fonts = {
      {"lato-400-normal-latin", "lato/files/lato-latin-400-normal"},
      {"lato-400-normal-latin-ext", "lato/files/lato-latin-ext-400-normal"},
      {"lato-700-normal-latin", "lato/files/lato-latin-700-normal"},
      {"lato-700-normal-latin-ext", "lato/files/lato-latin-ext-700-normal"},
      {"geistmono-400-normal-latin", "geist-mono/files/geist-mono-latin-400-normal"},
      {"geistmono-400-normal-latin-ext", "geist-mono/files/geist-mono-latin-ext-400-normal"},
      {"geistmono-500-normal-latin", "geist-mono/files/geist-mono-latin-500-normal"},
      {"geistmono-500-normal-latin-ext", "geist-mono/files/geist-mono-latin-ext-500-normal"},
  };
  for (const auto& [name, package_file] : fonts) {
    SCOPED_TRACE(name);
    const std::string font = Resource(kRoot + "fonts/" + name + ".woff2");
    ASSERT_GT(font.size(), 4u);
    // The four-byte signature that opens every WOFF2 file.
    EXPECT_EQ(font.substr(0, 4), "wOF2");
    EXPECT_EQ(font, ReadFile(kSource + "/node_modules/@fontsource/" + package_file + ".woff2"));
  }
}

// The comparison above would not notice an extra font; this count does.
TEST(Assets, FontFolderHoldsTheEightFaces) {
  GError* raw = nullptr;
  char** children = g_resources_enumerate_children((kRoot + "fonts/").c_str(),
                                                   G_RESOURCE_LOOKUP_FLAGS_NONE, &raw);
  std::unique_ptr<GError, ErrorFree> error(raw);
  // The list is null when the folder does not exist, so the test must stop before counting it.
  ASSERT_NE(children, nullptr);
  EXPECT_EQ(g_strv_length(children), 8u);
  g_strfreev(children);
}

}  // namespace
