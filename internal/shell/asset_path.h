// How a request path of the page's origin maps onto the embedded files.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace framehold::shell {

// The file a request path names, relative to the web root: "/" is
// "index.html", "/fonts/a.woff2" is "fonts/a.woff2". Percent escapes are
// decoded. Nothing for a path that climbs ("..") or is malformed.
std::optional<std::string> AssetPath(std::string_view requestPath);

// The media type the page's files are served with, by file name extension;
// "application/octet-stream" for one not listed.
std::string_view MimeType(std::string_view path);

}  // namespace framehold::shell
