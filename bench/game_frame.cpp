/*
 * Paints a synthetic game screen into a four-byte-per-pixel buffer and can save it as a PPM file.
 * A background pass sets each pixel from interpolated noise plus grain, then sun, buildings and
 * HUD are drawn over it in that order, later shapes covering earlier ones. One seeded generator
 * feeds the noise lattices, the grain and the buildings in turn, so adding, removing or reordering
 * a draw changes whatever is drawn from it afterwards. Equal size and seed give the same picture.
 */
#include "bench/game_frame.h"

#include <algorithm>
#include <cmath>
#include <fstream>

namespace framehold::bench {
namespace {

// SplitMix64, written out here because the standard library's distributions may give different
// values on different implementations.
class Rng {
 public:
  explicit Rng(std::uint64_t seed) : s_(seed) {}
  std::uint64_t Next() {
    std::uint64_t z = (s_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  // Uniform in [0, 1).
  double Unit() { return static_cast<double>(Next() >> 11) * 0x1.0p-53; }
  // Uniform up to a slight modulo bias; hi is exclusive and must be greater than lo, as an empty
  // range would divide by zero.
  int Range(int lo, int hi) {
    return lo + static_cast<int>(Next() % static_cast<std::uint64_t>(hi - lo));
  }

 private:
  std::uint64_t s_;
};

// Smooth value noise: random values on a coarse lattice, interpolated.
class ValueNoise {
 public:
  ValueNoise(int cells_x, int cells_y, Rng& rng)
      : w_(cells_x + 2), h_(cells_y + 2), v_(static_cast<std::size_t>(w_ * h_)) {
    for (auto& v : v_) v = rng.Unit();
  }
  // u, v in [0, 1].
  double At(double u, double v) const {
    // The lattice has two more points per axis than cells, so u = 1 stays in bounds: with 12 cells
    // fx is 12, and ix + 1 = 13 is the last of 14 columns.
    double fx = u * (w_ - 2), fy = v * (h_ - 2);
    int ix = static_cast<int>(fx), iy = static_cast<int>(fy);
    double tx = fx - ix, ty = fy - iy;
    // Smoothstep easing: the slope is zero at lattice points, so cell borders show no creases. For
    // example, 0.25 becomes 0.15625.
    tx = tx * tx * (3 - 2 * tx);
    ty = ty * ty * (3 - 2 * ty);
    auto g = [&](int x, int y) { return v_[static_cast<std::size_t>(y * w_ + x)]; };
    double a = g(ix, iy) + (g(ix + 1, iy) - g(ix, iy)) * tx;
    double b = g(ix, iy + 1) + (g(ix + 1, iy + 1) - g(ix, iy + 1)) * tx;
    return a + (b - a) * ty;
  }

 private:
  // Must stay declared before v_, whose size is computed from them during construction.
  int w_, h_;
  std::vector<double> v_;
};

// Channels on a 0 to 255 scale, kept as doubles and clamped only when stored, so grain may push
// them outside.
struct Colour {
  double r, g, b;
};

Colour Mix(Colour a, Colour b, double t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

}  // namespace

std::vector<std::uint8_t> GameFrame(int width, int height, std::uint32_t seed) {
  Rng rng(seed);
  ValueNoise clouds(12, 6, rng), ridge(24, 1, rng), ground1(40, 24, rng), ground2(160, 90, rng);
  std::vector<double> ridge_y(static_cast<std::size_t>(width));
  for (int x = 0; x < width; ++x) {
    double u = static_cast<double>(x) / width;
    // The ridge stays between 0.38 and 0.50 of the height, above the horizon at 0.55. At height
    // 1440 that is 547 to 720 against 792, so the mountain divisor below is positive.
    ridge_y[static_cast<std::size_t>(x)] = height * (0.38 + 0.12 * ridge.At(u, 0.5));
  }
  const double horizon = height * 0.55;
  std::vector<std::uint8_t> px(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) *
                               4);

  for (int y = 0; y < height; ++y) {
    double v = static_cast<double>(y) / height;
    for (int x = 0; x < width; ++x) {
      double u = static_cast<double>(x) / width;
      Colour c;
      if (y < ridge_y[static_cast<std::size_t>(x)] && y < horizon) {
        // Sky: vertical gradient with soft clouds.
        c = Mix({40, 90, 170}, {190, 210, 235}, v / 0.55);
        // Sky rows have v below 0.55, so v * 1.5 stays under 0.825, inside the noise range.
        double cl = clouds.At(u, v * 1.5);
        if (cl > 0.55) c = Mix(c, {245, 245, 250}, std::min(1.0, (cl - 0.55) * 3));
      } else if (y < horizon) {
        // Distant mountains: shaded by height, lightly textured.
        double t = (y - ridge_y[static_cast<std::size_t>(x)]) /
                   (horizon - ridge_y[static_cast<std::size_t>(x)] + 1);
        c = Mix({90, 100, 120}, {50, 70, 60}, t);
        double n = ground2.At(u, v);
        c = Mix(c, {30, 40, 35}, n * 0.3);
      } else {
        // Terrain: two octaves of texture over a depth gradient.
        double depth = (y - horizon) / (height - horizon);
        // The weights add up to 1, which keeps n within the range Mix expects.
        double n = 0.6 * ground1.At(u, v) + 0.4 * ground2.At(u, v);
        c = Mix(Mix({70, 110, 50}, {110, 90, 60}, n), {40, 60, 30}, depth * 0.5);
      }
      // Rendering noise: textures and dithering never give flat areas.
      double grain = (static_cast<double>(rng.Next() % 9) - 4.0);
      std::size_t at = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                        static_cast<std::size_t>(x)) *
                       4;
      // Clamp before the cast: converting an out-of-range double to an 8-bit integer is undefined.
      px[at + 0] = static_cast<std::uint8_t>(std::clamp(c.b + grain, 0.0, 255.0));
      px[at + 1] = static_cast<std::uint8_t>(std::clamp(c.g + grain, 0.0, 255.0));
      px[at + 2] = static_cast<std::uint8_t>(std::clamp(c.r + grain, 0.0, 255.0));
      px[at + 3] = 0xFF;
    }
  }

  // Clips to the frame, so shapes at fixed pixel offsets may overhang a small one.
  auto put = [&](int x, int y, Colour c) {
    if (x < 0 || y < 0 || x >= width || y >= height) return;
    std::size_t at = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                      static_cast<std::size_t>(x)) *
                     4;
    px[at + 0] = static_cast<std::uint8_t>(std::clamp(c.b, 0.0, 255.0));
    px[at + 1] = static_cast<std::uint8_t>(std::clamp(c.g, 0.0, 255.0));
    px[at + 2] = static_cast<std::uint8_t>(std::clamp(c.r, 0.0, 255.0));
  };

  // Sun: a radial gradient disc.
  int sx = width * 3 / 4, sy = height / 6, sr = height / 14;
  for (int y = sy - sr; y <= sy + sr; ++y) {
    for (int x = sx - sr; x <= sx + sr; ++x) {
      double d = std::hypot(x - sx, y - sy) / sr;
      // Squaring d keeps the centre colour wide: halfway out, only a quarter of the rim colour is
      // mixed in.
      if (d <= 1) put(x, y, Mix({255, 250, 210}, {250, 200, 120}, d * d));
    }
  }
  // Buildings with lit windows, shaded from left to right.
  for (int i = 0; i < 14; ++i) {
    // These ranges, with the one for base, are non-empty only from a width of 14 and a height of 5
    // upwards.
    int bw = rng.Range(width / 40, width / 14), bh = rng.Range(height / 10, height / 3);
    int bx = rng.Range(0, width - bw), base = static_cast<int>(horizon) + rng.Range(0, height / 5);
    Colour wall{static_cast<double>(rng.Range(60, 160)), static_cast<double>(rng.Range(60, 140)),
                static_cast<double>(rng.Range(60, 150))};
    for (int y = base - bh; y < base; ++y) {
      for (int x = bx; x < bx + bw; ++x) {
        double shade = 1.0 - 0.4 * (x - bx) / bw;
        // Counted from the building's top left corner: windows are 11 pixels wide in each 18 and
        // 13 high in each 24.
        bool window = ((x - bx) % 18 > 6) && ((y - base + bh) % 24 > 10);
        Colour c =
            window ? Colour{230, 210, 120} : Colour{wall.r * shade, wall.g * shade, wall.b * shade};
        double grain = static_cast<double>(rng.Next() % 5) - 2.0;
        put(x, y, {c.r + grain, c.g + grain, c.b + grain});
      }
    }
  }
  // HUD: health and energy bars, a minimap frame, flat text-like blocks.
  for (int y = height - 70; y < height - 40; ++y) {
    for (int x = 40; x < 440; ++x) put(x, y, x < 330 ? Colour{200, 40, 40} : Colour{60, 20, 20});
  }
  for (int y = height - 30; y < height - 15; ++y) {
    for (int x = 40; x < 440; ++x) put(x, y, Mix({40, 120, 230}, {20, 40, 90}, (x - 40) / 400.0));
  }
  int mm = height / 5;
  for (int y = 30; y < 30 + mm; ++y) {
    for (int x = width - 30 - mm; x < width - 30; ++x) {
      // A border 4 pixels thick; inside it, pixels off the diagonal pattern are left as they are,
      // so the scene shows through.
      bool edge = y < 34 || y >= 26 + mm || x < width - 26 - mm || x >= width - 34;
      if (edge)
        put(x, y, {220, 220, 220});
      else if ((x / 9 + y / 9) % 7 == 0)
        put(x, y, {30, 60, 30});
    }
  }
  for (int line = 0; line < 6; ++line) {
    for (int ch = 0; ch < 40; ++ch) {
      // Each character has its own generator, so its pattern does not depend on earlier draws. The
      // index reaches only 239, below the step of 1000 between neighbouring seeds.
      Rng glyph(seed * 1000u + static_cast<std::uint64_t>(line * 40 + ch));
      for (int gy = 0; gy < 14; ++gy) {
        for (int gx = 0; gx < 8; ++gx) {
          if (glyph.Next() % 3 == 0) put(40 + ch * 10 + gx, 40 + line * 20 + gy, {240, 240, 240});
        }
      }
    }
  }
  return px;
}

void WriteGameFramePPM(const std::string& path, int width, int height) {
  const auto bgrx = GameFrame(width, height);
  std::ofstream f(path, std::ios::binary);
  f << "P6\n" << width << " " << height << "\n255\n";
  for (std::size_t i = 0; i < bgrx.size(); i += 4) {
    // PPM wants red first, so the stored blue, green, red order is reversed and the fourth byte
    // dropped.
    const char rgb[3] = {static_cast<char>(bgrx[i + 2]), static_cast<char>(bgrx[i + 1]),
                         static_cast<char>(bgrx[i])};
    f.write(rgb, 3);
  }
}

}  // namespace framehold::bench
