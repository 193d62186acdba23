// Steam keeps a small copy of every screenshot in
// userdata/<user>/760/remote/<appid>/screenshots/thumbnails/. They are other
// bytes than the pictures (so no hash matches them) but no screenshots:
// an import leaves them out.
#pragma once

#include <string_view>

namespace framehold::importer {

// True for a file inside a Steam screenshots folder's "thumbnails" folder.
bool IsSteamThumbnail(std::string_view path);

}  // namespace framehold::importer
