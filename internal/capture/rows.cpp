/*
 * Serves pixels already in memory as bands of strips, and gathers any other row source into such
 * memory. MemoryRows wraps pixels and their owner in a source whose readers step through a band
 * without copying. ReadAll drains one band covering the whole source into a single block, then
 * returns it through MemoryRows, so the result no longer depends on the source.
 */
#include "internal/capture/rows.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <utility>

#include "internal/capture/buffer.h"
#include "internal/capture/picture_memory.h"

namespace framehold::capture {
namespace {

class MemoryReader final : public StripReader {
 public:
  MemoryReader(const Pixels& p, std::uint32_t first, std::uint32_t last, std::uint32_t strip)
      : p_(p), y_(first), last_(last), strip_(strip == 0 ? last - first : strip) {}

  // Strips point into the source's pixels. For rows 10 to 25 with strips of 10, the heights are
  // 10, 5 and then 0, which marks the end.
  common::Result<Pixels> Next() override {
    Pixels s = p_;
    s.height = std::min(strip_, last_ - y_);
    s.data = p_.data + std::size_t{y_} * p_.stride;
    y_ += s.height;
    return s;
  }

 private:
  Pixels p_;
  std::uint32_t y_, last_, strip_;
};

class MemorySource final : public RowSource {
 public:
  MemorySource(const Pixels& p, std::shared_ptr<const void> owner, std::uint32_t strip)
      : p_(p), owner_(std::move(owner)), strip_(strip) {}

  std::uint32_t Width() const override { return p_.width; }
  std::uint32_t Height() const override { return p_.height; }

  common::Result<std::unique_ptr<StripReader>> Band(std::uint32_t first,
                                                    std::uint32_t last) override {
    if (first >= last || last > p_.height) return common::Fail("no such rows");
    return std::make_unique<MemoryReader>(p_, first, last, strip_);
  }

 private:
  Pixels p_;
  // Keeps the pixels alive. Readers copy only the Pixels record, not this pointer, so the source
  // must outlive its readers unless the caller holds the memory otherwise.
  std::shared_ptr<const void> owner_;
  std::uint32_t strip_;
};

}  // namespace

std::unique_ptr<RowSource> MemoryRows(const Pixels& pixels, std::shared_ptr<const void> owner,
                                      std::uint32_t strip_rows) {
  return std::make_unique<MemorySource>(pixels, std::move(owner), strip_rows);
}

common::Result<std::unique_ptr<RowSource>> ReadAll(RowSource& source, PictureMemory* pictures) {
  const std::uint32_t width = source.Width(), height = source.Height();
  // Nothing to read: the encoder says what it thinks of an empty image.
  if (width == 0 || height == 0) return MemoryRows(Pixels{.width = width, .height = height});
  auto reader = source.Band(0, height);
  if (!reader) return std::unexpected(reader.error());
  std::shared_ptr<Mapping> memory;
  Pixels all{.width = width, .height = height};
  std::uint32_t y = 0;
  try {
    while (y < height) {
      auto strip = (*reader)->Next();
      if (!strip) return std::unexpected(strip.error());
      if (strip->height == 0) break;
      if (strip->width != width) return common::Fail("a strip of the wrong width");
      // Allocation waits for the first strip, because the pixel format, and with it the row size,
      // is unknown until then.
      if (!memory) {
        // The layout of the first strip, for the whole picture.
        all.format = strip->format;
        all.stride = std::size_t{width} * BytesPerPixel(strip->format);
        const std::size_t bytes = all.stride * height;
        memory =
            pictures != nullptr ? pictures->Take(bytes) : std::make_shared<Mapping>(bytes, true);
        all.data = memory->data();
      }
      if (strip->format != all.format) return common::Fail("strips of different layouts");
      // Rows beyond the announced height are dropped, so a source that gives too many cannot write
      // past the block.
      const std::uint32_t rows = std::min(strip->height, height - y);
      for (std::uint32_t r = 0; r < rows; ++r) {
        // Copied row by row because a strip's stride may include padding, while the gathered
        // picture is packed.
        std::memcpy(memory->data() + std::size_t{y + r} * all.stride,
                    strip->data + std::size_t{r} * strip->stride, all.stride);
      }
      y += rows;
    }
  } catch (const std::bad_alloc&) {
    return common::Fail("out of memory for the picture");
  }
  if (y != height) return common::Fail("the source ended after " + std::to_string(y) + " rows");
  // The block's deleter travels with the pointer: memory taken from `pictures` goes back there
  // when the returned source lets go.
  return MemoryRows(all, std::move(memory));
}

}  // namespace framehold::capture
