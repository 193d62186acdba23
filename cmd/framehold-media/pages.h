// The service's two browser pages, as plain HTML. Every text that came from a
// client is escaped.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cmd/framehold-media/store.h"

namespace framehold::media {

// Stored media grouped by game (game name, else label id), newest first.
std::string GalleryPage(std::vector<Entry> entries);

std::string BillingPage(std::int64_t used, std::int64_t limit, std::string_view tier,
                        bool allowVideo);

}  // namespace framehold::media
