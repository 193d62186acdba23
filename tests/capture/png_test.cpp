// The PNG encoder against an independent decoder: every pixel layout, every
// filter, odd sizes and padded rows come back byte for byte.
#include "internal/capture/png.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "tests/capture/decode.h"

namespace framehold::capture {
namespace {

using testcapture::Decode;

// An image in the given layout with its expected RGB: random samples with
// runs and repeats, so that deflate finds both literals and matches.
struct Sample {
  std::vector<std::uint8_t> pixels, rgb;
  Pixels view;
};

Sample Make(std::uint32_t w, std::uint32_t h, PixelFormat format, std::size_t pad) {
  const std::size_t bpp = format == PixelFormat::RGB ? 3 : 4;
  const std::size_t stride = w * bpp + pad;
  Sample s;
  s.pixels.assign(stride * h, 0xEE);  // padding must never show
  std::mt19937 rng(w * 131 + h);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint8_t r = static_cast<std::uint8_t>(rng()), g = static_cast<std::uint8_t>(x * 3),
                   b = static_cast<std::uint8_t>(y % 3 == 0 ? 7 : rng());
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

void ExpectRoundTrip(std::uint32_t w, std::uint32_t h, std::size_t pad, PixelFormat format,
                     PNGOptions opt) {
  SCOPED_TRACE(testing::Message() << w << "x" << h << " pad " << pad << " format "
                                  << static_cast<int>(format) << " filter "
                                  << static_cast<int>(opt.filter) << " level " << opt.level);
  Sample s = Make(w, h, format, pad);
  auto png = EncodePNG(s.view, opt);
  ASSERT_TRUE(png) << png.error().Text();
  auto d = Decode(*png);
  ASSERT_TRUE(d.ok);
  EXPECT_EQ(d.width, w);
  EXPECT_EQ(d.height, h);
  EXPECT_EQ(d.chunks, "IHDR,IDAT,IEND");
  EXPECT_EQ(d.rgb, s.rgb);
}

TEST(EncodePNG, DecodesToTheSourcePixels) {
  struct Size {
    std::uint32_t w, h;
    std::size_t pad;
  };
  // Every layout at sizes from one pixel to padded rows, with the default
  // settings; then every filter and some levels on one size.
  const Size sizes[] = {{1, 1, 0}, {5, 3, 0}, {17, 9, 3}, {300, 40, 16}};
  for (const Size& size : sizes) {
    for (PixelFormat format : {PixelFormat::RGB, PixelFormat::RGBX, PixelFormat::BGRX}) {
      ExpectRoundTrip(size.w, size.h, size.pad, format, {});
    }
  }
  const PNGOptions options[] = {
      {Filter::None, 1}, {Filter::Up, 1}, {Filter::Sub, 6}, {Filter::Up, 0}};
  for (const PNGOptions& opt : options) ExpectRoundTrip(33, 7, 4, PixelFormat::BGRX, opt);
}

TEST(EncodePNG, PassesPngcheck) {
  Sample s = Make(640, 48, PixelFormat::BGRX, 0);
  auto png = EncodePNG(s.view);
  ASSERT_TRUE(png);
  EXPECT_TRUE(testcapture::PngcheckPasses(*png));
}

TEST(EncodePNG, RefusesWhatItCannotEncode) {
  std::vector<std::uint8_t> px(64, 0);
  struct Case {
    Pixels p;
    PNGOptions opt;
    const char* want;
  };
  const Case cases[] = {
      {{px.data(), 0, 2, 16, PixelFormat::RGB}, {}, "width or height should be > 0"},
      {{px.data(), 2, 0, 16, PixelFormat::RGB}, {}, "width or height should be > 0"},
      {{px.data(), 4, 2, 15, PixelFormat::BGRX}, {}, "row stride too small"},
      {{nullptr, 1, 1, 3, PixelFormat::RGB}, {}, "no pixel data"},
      {{px.data(), 1, 1, 3, PixelFormat::RGB}, {Filter::Sub, 13}, "compression level out of range"},
  };
  for (const Case& c : cases) {
    auto png = EncodePNG(c.p, c.opt);
    ASSERT_FALSE(png) << c.want;
    EXPECT_EQ(png.error().Text(), c.want);
  }
}

}  // namespace
}  // namespace framehold::capture
