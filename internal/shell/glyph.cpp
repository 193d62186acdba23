// Decodes the glyph's embedded PNG images into the forms the tray hosts take.
#include "internal/shell/glyph.h"

#include <gio/gio.h>

namespace framehold::shell::icon {

namespace {

// Gives null when the data cannot be decoded; the error is taken only to be freed. The stream
// reads png.data in place, which is enough because the image is complete before the stream goes.
glib::GObjectPtr<GdkPixbuf> decode(const GlyphPng& png) {
  glib::GObjectPtr<GInputStream> stream(
      g_memory_input_stream_new_from_data(png.data, static_cast<gssize>(png.length), nullptr));
  GError* raw = nullptr;
  glib::GObjectPtr<GdkPixbuf> pixbuf(gdk_pixbuf_new_from_stream(stream.get(), nullptr, &raw));
  glib::GErrorPtr error(raw);
  return pixbuf;
}

ArgbImage toArgb(GdkPixbuf* pixbuf) {
  ArgbImage image;
  image.width = gdk_pixbuf_get_width(pixbuf);
  image.height = gdk_pixbuf_get_height(pixbuf);
  const int channels = gdk_pixbuf_get_n_channels(pixbuf);
  const bool alpha = gdk_pixbuf_get_has_alpha(pixbuf);
  // Rows may be padded: 22 RGB pixels take 66 bytes but can have a stride of 68. The output has no
  // padding.
  const auto stride = static_cast<std::size_t>(gdk_pixbuf_get_rowstride(pixbuf));
  const guint8* src = gdk_pixbuf_read_pixels(pixbuf);
  const auto w = static_cast<std::size_t>(image.width);
  const auto h = static_cast<std::size_t>(image.height);
  image.pixels.resize(w * h * 4);
  for (std::size_t y = 0; y < h; ++y) {
    const guint8* row = src + y * stride;
    for (std::size_t x = 0; x < w; ++x) {
      const guint8* p = row + x * static_cast<std::size_t>(channels);
      std::uint8_t* out = &image.pixels[(y * w + x) * 4];
      // Without alpha a pixel has three bytes, and p[3] would belong to the next one, so it is
      // written as opaque.
      out[0] = alpha ? p[3] : 0xff;
      out[1] = p[0];
      out[2] = p[1];
      out[3] = p[2];
    }
  }
  return image;
}

}  // namespace

std::vector<ArgbImage> GlyphArgbImages() {
  std::vector<ArgbImage> images;
  for (const GlyphPng& png : GlyphPngs()) {
    glib::GObjectPtr<GdkPixbuf> pixbuf = decode(png);
    // One bad image empties the whole list, so the caller never gets a partial set.
    if (!pixbuf) return {};
    images.push_back(toArgb(pixbuf.get()));
  }
  return images;
}

glib::GObjectPtr<GdkPixbuf> GlyphPixbuf() {
  const auto pngs = GlyphPngs();
  if (pngs.empty()) return nullptr;
  // The sizes are ordered smallest first, so the last is the largest.
  return decode(pngs.back());
}

}  // namespace framehold::shell::icon
