// The PNG encoder against an independent decoder: every pixel layout, odd
// sizes, padded rows, every level, and the image cut into any number of
// bands and strips come back byte for byte as one valid zlib stream.
#include "internal/capture/png.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "tests/capture/decode.h"

namespace framehold::capture {
namespace {

using testcapture::Decode;

// An image in the given layout with its expected RGB: random samples with
// runs and repeats, so that deflate finds both literals and matches (or,
// with `noise`, only random bytes, which no level can compress).
struct Sample {
  std::vector<std::uint8_t> pixels, rgb;
  Pixels view;
};

Sample Make(std::uint32_t w, std::uint32_t h, PixelFormat format, std::size_t pad,
            bool noise = false) {
  const std::size_t bpp = BytesPerPixel(format);
  const std::size_t stride = w * bpp + pad;
  Sample s;
  s.pixels.assign(stride * h, 0xEE);  // padding must never show
  std::mt19937 rng(w * 131 + h);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      auto r = static_cast<std::uint8_t>(rng()), g = static_cast<std::uint8_t>(x * 3),
           b = static_cast<std::uint8_t>(y % 3 == 0 ? 7 : rng());
      if (noise) g = static_cast<std::uint8_t>(rng()), b = static_cast<std::uint8_t>(rng());
      s.rgb.insert(s.rgb.end(), {r, g, b});
      std::uint8_t* p = &s.pixels[y * stride + x * bpp];
      switch (format) {
        case PixelFormat::RGB:
          p[0] = r, p[1] = g, p[2] = b;
          break;
        case PixelFormat::RGBX:
          p[0] = r, p[1] = g, p[2] = b, p[3] = 0x55;
          break;
        case PixelFormat::BGRX:
          p[0] = b, p[1] = g, p[2] = r, p[3] = 0x55;
          break;
      }
    }
  }
  s.view = {s.pixels.data(), w, h, stride, format};
  return s;
}

struct RoundTrip {
  std::uint32_t w, h;
  std::size_t pad = 0;
  PixelFormat format = PixelFormat::BGRX;
  PNGOptions opt = {};
  std::uint32_t strip_rows = 0;  // 0: each band in one strip
  bool noise = false;
};

void ExpectRoundTrip(const RoundTrip& c) {
  SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " pad " << c.pad << " format "
                                  << static_cast<int>(c.format) << " level " << c.opt.level
                                  << " bands " << c.opt.bands << " strips of " << c.strip_rows
                                  << (c.noise ? " noise" : ""));
  Sample s = Make(c.w, c.h, c.format, c.pad, c.noise);
  auto source = MemoryRows(s.view, {}, c.strip_rows);
  auto png = EncodePNG(*source, c.opt);
  ASSERT_TRUE(png) << png.error().Text();
  auto d = Decode(*png);
  ASSERT_TRUE(d.ok);
  EXPECT_EQ(d.width, c.w);
  EXPECT_EQ(d.height, c.h);
  EXPECT_EQ(d.chunks, "IHDR,IDAT,IEND");
  EXPECT_EQ(d.rgb, s.rgb);
}

TEST(EncodePNG, DecodesToTheSourcePixels) {
  using enum PixelFormat;
  const RoundTrip cases[] = {
      // Every layout, from one pixel to padded rows, with the defaults.
      {1, 1, 0, RGB},
      {1, 1, 0, BGRX},
      {5, 3, 0, RGBX},
      {17, 9, 3, RGB},
      {300, 40, 16, RGBX},
      {301, 41, 4, BGRX},
      // Bands and strips: more bands than rows, one row per strip, strips
      // that do not divide the band, a single band, many bands.
      {7, 1, 0, BGRX, {.bands = 2}},
      {9, 3, 0, BGRX, {.bands = 8}, 1},
      {33, 50, 4, BGRX, {.bands = 2}, 7},
      {33, 50, 0, RGB, {.bands = 1}, 3},
      {64, 64, 0, BGRX, {.bands = 5}, 2},
      {1, 37, 0, BGRX, {.bands = 3}, 1},
      // Every level, also with bands of several strips.
      {129, 31, 2, BGRX, {.level = 0, .bands = 2}, 4},
      {129, 31, 2, BGRX, {.level = 1, .bands = 3}, 4},
      {129, 31, 2, BGRX, {.level = 3, .bands = 2}, 5},
      // Incompressible rows stay within the reserved room at every level.
      {257, 130, 0, RGB, {.level = 0, .bands = 2}, 0, true},
      {257, 130, 0, RGB, {.level = 3, .bands = 3}, 9, true},
  };
  for (const RoundTrip& c : cases) ExpectRoundTrip(c);
}

TEST(EncodePNG, PassesPngcheck) {
  Sample s = Make(640, 48, PixelFormat::BGRX, 0);
  auto png = EncodePNG(s.view);
  ASSERT_TRUE(png);
  EXPECT_TRUE(testcapture::PngcheckPasses(*png));
}

TEST(EncodePNG, RefusesWhatItCannotEncode) {
  std::vector<std::uint8_t> px(64, 0);
  struct Refused {
    Pixels p;
    PNGOptions opt;
    const char* want;
  };
  const Refused cases[] = {
      {{px.data(), 0, 2, 16, PixelFormat::RGB}, {}, "width or height should be > 0"},
      {{px.data(), 2, 0, 16, PixelFormat::RGB}, {}, "width or height should be > 0"},
      {{px.data(), 4, 2, 15, PixelFormat::BGRX}, {}, "row stride too small"},
      {{nullptr, 1, 1, 3, PixelFormat::RGB}, {}, "no pixel data"},
      {{px.data(), 1, 1, 3, PixelFormat::RGB}, {.level = 4}, "compression level out of range"},
      {{px.data(), 1, 1, 3, PixelFormat::RGB}, {.level = -1}, "compression level out of range"},
  };
  for (const Refused& c : cases) {
    auto png = EncodePNG(c.p, c.opt);
    ASSERT_FALSE(png) << c.want;
    EXPECT_EQ(png.error().Text(), c.want);
    EXPECT_EQ(png.error().Code(), kCodeEncode);
  }
}

// A source whose band `bad` breaks off after its first strip, or hands out
// a strip of the wrong width.
class BrokenSource final : public RowSource {
 public:
  BrokenSource(const Pixels& p, std::uint32_t bad_first, bool wrong_width)
      : p_(p), inner_(MemoryRows(p, {}, 2)), bad_first_(bad_first), wrong_width_(wrong_width) {}
  std::uint32_t Width() const override { return p_.width; }
  std::uint32_t Height() const override { return p_.height; }
  common::Result<std::unique_ptr<StripReader>> Band(std::uint32_t first,
                                                    std::uint32_t last) override {
    auto reader = inner_->Band(first, last);
    if (!reader || first != bad_first_) return reader;
    return std::make_unique<Reader>(std::move(*reader), wrong_width_);
  }

 private:
  class Reader final : public StripReader {
   public:
    Reader(std::unique_ptr<StripReader> inner, bool wrong_width)
        : inner_(std::move(inner)), wrong_width_(wrong_width) {}
    common::Result<Pixels> Next() override {
      auto strip = inner_->Next();
      if (wrong_width_ && strip) --strip->width;
      if (++calls_ > 1) return common::Fail("cannot capture display");
      return strip;
    }

   private:
    std::unique_ptr<StripReader> inner_;
    bool wrong_width_;
    int calls_ = 0;
  };

  Pixels p_;
  std::unique_ptr<RowSource> inner_;
  std::uint32_t bad_first_;
  bool wrong_width_;
};

TEST(EncodePNG, PassesOnTheSourceErrorsAndNamesItsOwn) {
  Sample s = Make(20, 10, PixelFormat::BGRX, 0);
  for (std::uint32_t bad_first : {0u, 5u}) {
    BrokenSource broken(s.view, bad_first, false);
    auto png = EncodePNG(broken, {.bands = 2});
    ASSERT_FALSE(png);
    EXPECT_EQ(png.error().Text(), "cannot capture display");
    EXPECT_NE(png.error().Code(), kCodeEncode);
  }
  BrokenSource narrow(s.view, 5, true);
  auto png = EncodePNG(narrow, {.bands = 2});
  ASSERT_FALSE(png);
  EXPECT_EQ(png.error().Text(), "row source gave a malformed strip");
  EXPECT_EQ(png.error().Code(), kCodeEncode);
}

}  // namespace
}  // namespace framehold::capture
