// The test pattern fh_testwin paints: each channel changes from every pixel to
// its neighbours, and by a different rule per channel, so a swapped channel, a
// shifted row or a wrong stride shows up as a mismatch.
#pragma once

#include <cstdint>

namespace framehold::testx11 {

struct RGB {
  std::uint8_t r, g, b;
  bool operator==(const RGB&) const = default;
};

inline RGB PatternPixel(unsigned x, unsigned y, unsigned seed) {
  return {static_cast<std::uint8_t>(x * 7 + y * 3 + seed * 31),
          static_cast<std::uint8_t>(x * 3 + y * 11 + seed * 17),
          static_cast<std::uint8_t>((x ^ y) + seed * 59)};
}

}  // namespace framehold::testx11
