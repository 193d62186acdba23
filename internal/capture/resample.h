// Pictures brought to another size: a desktop's picture may hold an output
// at another scale than the output's own (a desktop of outputs at scales 1
// and 2 drawn all at 2), and a capture is delivered at the output's size.
#pragma once

#include <cstdint>
#include <memory>

#include "internal/capture/rows.h"
#include "internal/common/error.h"

namespace framehold::capture {

// `src` (RGB) at width x height, opaque RGB. Shrinking averages the source
// pixels each new pixel covers (a pixel-doubled picture halved is exact);
// growing interpolates linearly between the nearest source pixels.
common::Result<std::unique_ptr<RowSource>> Resampled(const Pixels& src, std::uint32_t width,
                                                     std::uint32_t height);

}  // namespace framehold::capture
