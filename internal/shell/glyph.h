// The tray glyph, a camera aperture, as the build rendered it from
// data/icons/: PNG images of a mid-grey glyph that reads on dark and on light
// panels, and the name of the symbolic theme icon for hosts that recolour.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include <gdk-pixbuf/gdk-pixbuf.h>

#include "internal/glib/gobject_ptr.h"

namespace framehold::shell::icon {

inline constexpr const char* kSymbolicIconName = "org.framehold.Framehold-symbolic";

struct GlyphPng {
  int size;  // width and height in pixels
  const unsigned char* data;
  std::size_t length;
};

// Every rendered size, smallest first. Defined in the generated source.
std::span<const GlyphPng> GlyphPngs();

// One image as a StatusNotifierItem carries it: ARGB32, each pixel four bytes
// in network byte order (alpha, red, green, blue), not premultiplied.
struct ArgbImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;
};

// Every size decoded for IconPixmap; empty if decoding fails.
std::vector<ArgbImage> GlyphArgbImages();

// The largest size as a pixbuf (the XEmbed icon scales it); null if decoding
// fails.
glib::GObjectPtr<GdkPixbuf> GlyphPixbuf();

}  // namespace framehold::shell::icon
