/*
 * Turns a capture's PNG into a small packed RGB picture in memory: decode, shrink, then copy row
 * by row without padding or alpha. A step that yields no usable picture gives none.
 */
#include "internal/feedback/thumbnail.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>

#include <algorithm>
#include <memory>

#include "internal/glib/gobject_ptr.h"

namespace framehold::feedback {

using glib::GObjectPtr;

std::optional<Thumbnail> MakeThumbnail(const capture::Shot& shot) {
  if (shot.PNG.size() == 0) return std::nullopt;
  // The stream reads the capture's own bytes: no copy, nothing on disk.
  GObjectPtr<GInputStream> in(g_memory_input_stream_new_from_data(
      shot.PNG.data(), static_cast<gssize>(shot.PNG.size()), nullptr));
  GError* err = nullptr;
  GObjectPtr<GdkPixbuf> full(gdk_pixbuf_new_from_stream(in.get(), nullptr, &err));
  if (err != nullptr) g_error_free(err);
  if (!full) return std::nullopt;
  const int w = gdk_pixbuf_get_width(full.get());
  const int h = gdk_pixbuf_get_height(full.get());
  if (w <= 0 || h <= 0) return std::nullopt;
  // The longer side sets the scale, and 1.0 caps it so small pictures keep their size: 768x384
  // gives 0.25 and 192x96. A 4000x10 strip would round down to height 0, hence the minimum of 1.
  const double scale = std::min(1.0, static_cast<double>(kThumbnailSide) / std::max(w, h));
  const int tw = std::max(1, static_cast<int>(w * scale));
  const int th = std::max(1, static_cast<int>(h * scale));
  GObjectPtr<GdkPixbuf> small(gdk_pixbuf_scale_simple(full.get(), tw, th, GDK_INTERP_BILINEAR));
  if (!small) return std::nullopt;
  full.reset();

  Thumbnail t;
  t.width = tw;
  t.height = th;
  t.rowstride = tw * 3;
  t.rgb.resize(static_cast<std::size_t>(t.rowstride) * static_cast<std::size_t>(th));
  const int channels = gdk_pixbuf_get_n_channels(small.get());
  const int stride = gdk_pixbuf_get_rowstride(small.get());
  const guchar* px = gdk_pixbuf_read_pixels(small.get());
  for (int y = 0; y < th; ++y) {
    // Rows in the pixbuf may be padded and pixels may carry a fourth, alpha byte, so the source
    // steps by its own stride and channel count while the output steps by 3.
    const guchar* row = px + static_cast<std::ptrdiff_t>(y) * stride;
    std::uint8_t* out = t.rgb.data() + static_cast<std::ptrdiff_t>(y) * t.rowstride;
    for (int x = 0; x < tw; ++x) {
      out[3 * x] = row[channels * x];
      out[3 * x + 1] = row[channels * x + 1];
      out[3 * x + 2] = row[channels * x + 2];
    }
  }
  return t;
}

}  // namespace framehold::feedback
