// A small picture of a capture for a notification, made in memory.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "internal/capture/capture.h"

namespace framehold::feedback {

// Opaque 8-bit RGB rows, top first.
struct Thumbnail {
  int width = 0;
  int height = 0;
  int rowstride = 0;  // bytes from one row to the next
  std::vector<std::uint8_t> rgb;
};

// Longest side of a thumbnail, in pixels: notification servers show an
// image at icon size or a little larger.
inline constexpr int kThumbnailSide = 192;

// The shot's PNG decoded and scaled to fit kThumbnailSide, keeping its
// proportions (never enlarged); none when the PNG cannot be read.
std::optional<Thumbnail> MakeThumbnail(const capture::Shot& shot);

}  // namespace framehold::feedback
