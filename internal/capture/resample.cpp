#include "internal/capture/resample.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "internal/capture/buffer.h"

namespace framehold::capture {
namespace {

// The source pixels that make up one pixel of the new size along one axis,
// and their weights (summing to 1).
struct Taps {
  std::uint32_t first = 0;
  std::vector<float> weights;
};

std::vector<Taps> AxisTaps(std::uint32_t from, std::uint32_t to) {
  std::vector<Taps> taps(to);
  const double ratio = double(from) / to;
  for (std::uint32_t i = 0; i < to; ++i) {
    Taps& t = taps[i];
    if (ratio > 1) {
      // The span [i, i + 1) of the new pixel, in source pixels: each source
      // pixel weighs as much as it overlaps.
      const double lo = i * ratio, hi = std::min<double>((i + 1) * ratio, from);
      t.first = static_cast<std::uint32_t>(lo);
      for (std::uint32_t j = t.first; j < hi; ++j) {
        t.weights.push_back(
            static_cast<float>((std::min<double>(j + 1, hi) - std::max<double>(j, lo)) / ratio));
      }
    } else {
      // Pixel centres: between the two nearest source pixels.
      const double c = std::clamp((i + 0.5) * ratio - 0.5, 0.0, double(from - 1));
      t.first = static_cast<std::uint32_t>(c);
      const float f = static_cast<float>(c - t.first);
      t.weights = {1 - f};
      if (t.first + 1 < from && f > 0) t.weights.push_back(f);
    }
  }
  return taps;
}

}  // namespace

common::Result<std::unique_ptr<RowSource>> Resampled(const Pixels& src, std::uint32_t width,
                                                     std::uint32_t height) {
  if (src.format != PixelFormat::RGB || src.width == 0 || src.height == 0 || width == 0 ||
      height == 0) {
    return common::Fail("cannot resample the picture");
  }
  const auto across = AxisTaps(src.width, width);
  const auto down = AxisTaps(src.height, height);
  const std::size_t stride = std::size_t{width} * 3;
  std::shared_ptr<Mapping> out;
  try {
    out = std::make_shared<Mapping>(stride * height);
    // One source row brought to the new width, kept for the rows that use it.
    std::vector<float> row(std::size_t{width} * 3), acc(std::size_t{width} * 3);
    for (std::uint32_t y = 0; y < height; ++y) {
      std::fill(acc.begin(), acc.end(), 0.0f);
      const Taps& ty = down[y];
      for (std::size_t k = 0; k < ty.weights.size(); ++k) {
        const std::uint8_t* s = src.data + (ty.first + k) * src.stride;
        for (std::uint32_t x = 0; x < width; ++x) {
          const Taps& tx = across[x];
          float r = 0, g = 0, b = 0;
          for (std::size_t j = 0; j < tx.weights.size(); ++j) {
            const std::uint8_t* p = s + (tx.first + j) * 3;
            r += tx.weights[j] * p[0], g += tx.weights[j] * p[1], b += tx.weights[j] * p[2];
          }
          row[x * 3] = r, row[x * 3 + 1] = g, row[x * 3 + 2] = b;
        }
        const float w = ty.weights[k];
        for (std::size_t i = 0; i < acc.size(); ++i) acc[i] += w * row[i];
      }
      std::uint8_t* d = out->data() + y * stride;
      for (std::size_t i = 0; i < acc.size(); ++i) {
        d[i] = static_cast<std::uint8_t>(std::clamp(std::lround(acc[i]), 0L, 255L));
      }
    }
  } catch (const std::bad_alloc&) {
    return common::Fail("cannot allocate image memory");
  }
  const Pixels pixels{out->data(), width, height, stride, PixelFormat::RGB};
  return MemoryRows(pixels, std::move(out));
}

}  // namespace framehold::capture
