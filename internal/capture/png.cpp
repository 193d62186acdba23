#include "internal/capture/png.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "internal/capture/deflate_band.h"
#include "internal/common/priority.h"

namespace framehold::capture {
namespace {

constexpr std::array<std::uint8_t, 8> kSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr std::size_t kIHDRChunk = 12 + 13;
// IDAT's length and type, then the zlib header: deflate with a 32 KiB
// window, "fastest" (the check bits make 0x7801 a multiple of 31).
constexpr std::size_t kIDATHead = 8 + 2;
constexpr std::array<std::uint8_t, 2> kZlibHeader = {0x78, 0x01};
// The Adler-32 that closes the zlib stream, IDAT's CRC, and IEND.
constexpr std::size_t kTail = 4 + 4 + 12;
// Largest chunk payload the format allows (2^31 - 1).
constexpr std::size_t kMaxChunk = 0x7FFFFFFF;

void PutU32(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v >> 24);
  p[1] = static_cast<std::uint8_t>(v >> 16);
  p[2] = static_cast<std::uint8_t>(v >> 8);
  p[3] = static_cast<std::uint8_t>(v);
}

std::uint32_t Crc(std::uint32_t crc, const std::uint8_t* p, std::size_t n) {
  return static_cast<std::uint32_t>(crc32(crc, p, static_cast<uInt>(n)));
}

// Writes a whole chunk whose data already sits at p + 8; returns its end.
std::uint8_t* PutChunk(std::uint8_t* p, const char (&type)[5], std::size_t size) {
  PutU32(p, static_cast<std::uint32_t>(size));
  std::memcpy(p + 4, type, 4);
  PutU32(p + 8 + size, Crc(0, p + 4, 4 + size));
  return p + 12 + size;
}

struct Band {
  std::uint32_t first = 0, rows = 0;
  std::size_t offset = 0, capacity = 0;  // where its deflate output goes
  std::unique_ptr<StripReader> reader;
  std::unique_ptr<BandDeflater> deflater;
  std::optional<common::Result<bool>> result;  // true: done; false: paused
  BandOutput output;
};

// Starts fn(true) on a thread of its own; where no thread can be had, runs
// fn(false) on the calling thread, which keeps its priority.
template <typename Fn>
void Start(std::vector<std::thread>& threads, Fn fn) {
  try {
    threads.emplace_back(fn, true);
  } catch (const std::system_error&) {
    fn(false);
  }
}

void JoinAll(std::vector<std::thread>& threads) {
  for (std::thread& t : threads) t.join();
  threads.clear();
}

// The bands on threads of their own in the idle class; when they are not
// all done after `idle_for`, they pause at their next piece and the rest of
// each goes on at background priority. In the idle class a band sleeps for
// a moment after each piece: a core that never goes idle is not offered to
// a game thread that waits behind the game's other thread on the other
// core, and the game's frame runs late (bench/frame_pacing showed it; an
// idle core takes such a thread over at once).
void RunInBackground(std::vector<Band>& bands, std::chrono::milliseconds idle_for) {
  std::atomic<bool> pause{false};
  std::mutex mu;
  std::condition_variable changed;
  std::size_t finished = 0;
  std::vector<std::thread> threads;
  for (Band& band : bands) {
    Start(threads, [&, b = &band](bool own) {
      if (own) common::EnterIdle("fh-encode");
      while (true) {
        b->result = b->deflater->Run(&pause, own ? 1 : std::numeric_limits<std::size_t>::max());
        if (!*b->result || **b->result || pause.load(std::memory_order_relaxed)) break;
        std::this_thread::sleep_for(std::chrono::microseconds(1));
      }
      std::lock_guard lock(mu);
      ++finished;
      changed.notify_all();
    });
  }
  {
    std::unique_lock lock(mu);
    if (!changed.wait_for(lock, idle_for, [&] { return finished == bands.size(); })) {
      pause = true;
    }
  }
  JoinAll(threads);
  for (Band& band : bands) {
    if (!*band.result || **band.result) continue;
    Start(threads, [b = &band](bool own) {
      if (own) common::EnterBackground("fh-encode");
      b->result = b->deflater->Run();
    });
  }
  JoinAll(threads);
}

}  // namespace

std::unexpected<common::Error> EncodeFail(std::string text) {
  return common::Fail(std::move(text), std::string(kCodeEncode));
}

common::Result<Bytes> EncodePNG(RowSource& source, PNGOptions options) {
  const std::uint32_t width = source.Width(), height = source.Height();
  if (width == 0 || height == 0) return EncodeFail("width or height should be > 0");
  if (width > 0x7FFFFFFF || height > 0x7FFFFFFF) return EncodeFail("image too large for PNG");
  if (options.level < 0 || options.level > 3) return EncodeFail("compression level out of range");

  const std::size_t row_bytes = std::size_t{width} * 3 + 1;
  const std::uint32_t count = std::clamp<std::uint32_t>(options.bands, 1, height);
  std::vector<Band> bands(count);
  std::size_t at = kSignature.size() + kIHDRChunk + kIDATHead;
  for (std::uint32_t b = 0; b < count; ++b) {
    Band& band = bands[b];
    band.first = static_cast<std::uint32_t>(std::uint64_t{height} * b / count);
    band.rows = static_cast<std::uint32_t>(std::uint64_t{height} * (b + 1) / count) - band.first;
    band.offset = at;
    band.capacity = DeflateBound(row_bytes * band.rows);
    at += band.capacity;
    // Every band is opened before any is read, so a source can have all of
    // them in flight at once.
    auto reader = source.Band(band.first, band.first + band.rows);
    if (!reader) return std::unexpected(reader.error());
    band.reader = std::move(*reader);
  }

  try {
    // Room for the worst case; only the pages written are ever faulted in,
    // and those past the end are given back when the file is done.
    Mapping file(at + kTail, true);
    std::uint8_t* const out = file.data();
    for (Band& band : bands) {
      band.deflater =
          std::make_unique<BandDeflater>(*band.reader, width, band.rows, options.level,
                                         &band == &bands.back(), out + band.offset, band.capacity);
    }
    if (options.background) {
      RunInBackground(bands, options.idle_for);
    } else {
      // The calling thread takes the last band.
      std::vector<std::thread> threads;
      for (Band& band : bands) {
        if (&band == &bands.back()) continue;
        Start(threads, [b = &band](bool) { b->result = b->deflater->Run(); });
      }
      bands.back().result = bands.back().deflater->Run();
      JoinAll(threads);
    }
    for (Band& band : bands) {
      if (*band.result) band.output = band.deflater->Output();
      band.deflater.reset();
      band.reader.reset();
    }

    // The first error by position: a source error is what the source said.
    for (const Band& band : bands) {
      if (!*band.result) return std::unexpected(band.result->error());
    }

    std::uint8_t* p = out;
    std::memcpy(p, kSignature.data(), kSignature.size());
    p += kSignature.size();
    PutU32(p + 8, width);
    PutU32(p + 12, height);
    const std::uint8_t ihdr_rest[5] = {8, 2, 0, 0, 0};  // 8 bits, truecolour, deflate, no interlace
    std::memcpy(p + 16, ihdr_rest, sizeof ihdr_rest);
    p = PutChunk(p, "IHDR", 13);

    // IDAT: the zlib header, the bands moved up to follow each other, and
    // the Adler-32 of all scanlines joined from those of the bands.
    std::uint8_t* const idat = p;
    std::memcpy(idat + 8, kZlibHeader.data(), kZlibHeader.size());
    std::uint32_t crc = Crc(0, reinterpret_cast<const std::uint8_t*>("IDAT"), 4);
    crc = Crc(crc, kZlibHeader.data(), kZlibHeader.size());
    std::uint8_t* end = idat + kIDATHead;
    std::uint32_t adler = 1;
    for (const Band& band : bands) {
      const BandOutput& r = band.output;
      if (end != out + band.offset) std::memmove(end, out + band.offset, r.size);
      end += r.size;
      crc = static_cast<std::uint32_t>(crc32_combine(crc, r.crc, static_cast<z_off_t>(r.size)));
      adler = static_cast<std::uint32_t>(
          adler32_combine(adler, r.adler, static_cast<z_off_t>(row_bytes * band.rows)));
    }
    PutU32(end, adler);
    crc = Crc(crc, end, 4);
    end += 4;
    const auto idat_size = static_cast<std::size_t>(end - idat - 8);
    if (idat_size > kMaxChunk) return EncodeFail("image data too large for one PNG chunk");
    PutU32(idat, static_cast<std::uint32_t>(idat_size));
    std::memcpy(idat + 4, "IDAT", 4);
    PutU32(end, crc);
    end += 4;
    end = PutChunk(end, "IEND", 0);
    return Bytes(std::move(file), static_cast<std::size_t>(end - out));
  } catch (const std::bad_alloc&) {
    return EncodeFail("out of memory for the PNG");
  }
}

common::Result<Bytes> EncodePNG(const Pixels& pixels, PNGOptions options) {
  if (pixels.width != 0 && pixels.height != 0) {
    if (pixels.data == nullptr) return EncodeFail("no pixel data");
    if (pixels.stride < std::size_t{pixels.width} * BytesPerPixel(pixels.format)) {
      return EncodeFail("row stride too small");
    }
  }
  auto source = MemoryRows(pixels);
  return EncodePNG(*source, options);
}

}  // namespace framehold::capture
