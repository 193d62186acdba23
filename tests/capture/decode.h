// Decodes PNG files for tests with tools that share nothing with the
// encoder: png_decode.py (Python's zlib, all five filters undone) and
// pngcheck.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

namespace framehold::testcapture {

struct Decoded {
  bool ok = false;
  std::uint32_t width = 0, height = 0;
  std::string chunks;             // e.g. "IHDR,IDAT,IEND"
  std::vector<std::uint8_t> rgb;  // width * height * 3 bytes
};

class TempFile {
 public:
  explicit TempFile(std::span<const std::uint8_t> bytes) {
    char name[] = "/tmp/framehold-png-XXXXXX";
    int fd = mkstemp(name);
    if (fd >= 0) {
      path_ = name;
      std::size_t done = 0;
      while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
      }
      close(fd);
    }
  }
  ~TempFile() {
    if (!path_.empty()) unlink(path_.c_str());
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

inline Decoded Decode(std::span<const std::uint8_t> png) {
  TempFile file(png);
  Decoded d;
  std::string cmd = std::string(PYTHON3) + " " + PNG_DECODE + " " + file.path();
  std::FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) return d;
  char chunks[64] = {};
  if (std::fscanf(p, "%u %u %63s", &d.width, &d.height, chunks) == 3 && std::fgetc(p) == '\n') {
    d.chunks = chunks;
    d.rgb.resize(std::size_t{d.width} * d.height * 3);
    d.ok = std::fread(d.rgb.data(), 1, d.rgb.size(), p) == d.rgb.size() && std::fgetc(p) == EOF;
  }
  if (pclose(p) != 0) d.ok = false;
  return d;
}

// True when pngcheck finds nothing wrong with the file.
inline bool PngcheckPasses(std::span<const std::uint8_t> png) {
  TempFile file(png);
  std::string cmd = "pngcheck -q " + file.path() + " >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

}  // namespace framehold::testcapture
