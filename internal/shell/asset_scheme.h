// The page's origin: one custom URI scheme and host serving the embedded
// files, so that the page and its ES modules share one origin and nothing
// comes from the network.
#pragma once

#include <webkit2/webkit2.h>

#include <string>
#include <string_view>

namespace framehold::shell {

inline constexpr std::string_view kPageScheme = "framehold";
inline constexpr std::string_view kPageOrigin = "framehold://app";

// The page URL for a path relative to the web root ("/" for index.html).
std::string PageURL(std::string_view path);

// True for a URI on the page's origin.
bool OnPageOrigin(std::string_view uri);

// Registers the scheme on the context: files from the GResource folder
// `assetRoot` ("/org/framehold/Framehold/assets"), and /bridge.js from the
// shell itself. Anything else is a 404. Every response carries a content
// security policy that confines the page to its own origin.
void RegisterAssetScheme(WebKitWebContext* context, std::string assetRoot);

}  // namespace framehold::shell
