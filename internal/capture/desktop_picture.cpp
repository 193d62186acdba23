#include "internal/capture/desktop_picture.h"

#include <png.h>

#include <new>
#include <string>

#include "internal/capture/buffer.h"

namespace framehold::capture {
namespace {

std::string Size(std::uint64_t w, std::uint64_t h) {
  return std::to_string(w) + "x" + std::to_string(h);
}

// png_image keeps libpng's state until it is freed.
struct PngImage {
  png_image image{};
  PngImage() { image.version = PNG_IMAGE_VERSION; }
  ~PngImage() { png_image_free(&image); }
  PngImage(const PngImage&) = delete;
  PngImage& operator=(const PngImage&) = delete;
};

}  // namespace

common::Result<PictureArea> AreaOf(std::uint32_t pic_w, std::uint32_t pic_h, std::uint32_t root_w,
                                   std::uint32_t root_h, const x11::Monitor& m) {
  if (pic_w == m.width && pic_h == m.height) return PictureArea{0, 0, m.width, m.height};
  if (pic_w == root_w && pic_h == root_h && m.x >= 0 && m.y >= 0 &&
      std::uint64_t{static_cast<std::uint32_t>(m.x)} + m.width <= pic_w &&
      std::uint64_t{static_cast<std::uint32_t>(m.y)} + m.height <= pic_h) {
    return PictureArea{static_cast<std::uint32_t>(m.x), static_cast<std::uint32_t>(m.y), m.width,
                       m.height};
  }
  return common::Fail("the desktop's picture is " + Size(pic_w, pic_h) +
                      ", which matches neither the screen (" + Size(root_w, root_h) +
                      ") nor the display (" + Size(m.width, m.height) + ")");
}

common::Result<std::unique_ptr<RowSource>> MonitorInPicture(std::span<const std::uint8_t> png,
                                                            std::uint32_t root_w,
                                                            std::uint32_t root_h,
                                                            const x11::Monitor& m) {
  PngImage img;
  if (png_image_begin_read_from_memory(&img.image, png.data(), png.size()) == 0) {
    return common::Fail(std::string("the desktop's picture is not a PNG file: ") +
                        img.image.message);
  }
  auto area = AreaOf(img.image.width, img.image.height, root_w, root_h, m);
  if (!area) return std::unexpected(area.error());
  img.image.format = PNG_FORMAT_RGB;
  const std::size_t stride = std::size_t{img.image.width} * 3;
  std::shared_ptr<Mapping> pixels;
  try {
    pixels = std::make_shared<Mapping>(stride * img.image.height);
  } catch (const std::bad_alloc&) {
    return common::Fail("cannot allocate image memory");
  }
  // Any alpha is composed onto black; a desktop's picture is opaque anyway.
  if (png_image_finish_read(&img.image, nullptr, pixels->data(), static_cast<png_int_32>(stride),
                            nullptr) == 0) {
    return common::Fail(std::string("cannot decode the desktop's picture: ") + img.image.message);
  }
  const Pixels cut{pixels->data() + area->y * stride + std::size_t{area->x} * 3, area->width,
                   area->height, stride, PixelFormat::RGB};
  return MemoryRows(cut, std::move(pixels));
}

}  // namespace framehold::capture
