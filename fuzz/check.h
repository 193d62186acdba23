// What the fuzz targets share: a property check that aborts with a message
// (libFuzzer then saves the input as a crash), and a UTF-8 validity test.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "internal/common/text.h"

#define FUZZ_CHECK(cond)                                                               \
  do {                                                                                 \
    if (!(cond)) {                                                                     \
      std::fprintf(stderr, "%s:%d: property failed: %s\n", __FILE__, __LINE__, #cond); \
      std::abort();                                                                    \
    }                                                                                  \
  } while (false)

namespace framehold::fuzz {

inline bool ValidUtf8(std::string_view s) {
  while (!s.empty()) {
    const common::Rune r = common::DecodeRune(s);
    if (!r.valid) return false;
    s.remove_prefix(r.size);
  }
  return true;
}

inline std::string_view AsText(const unsigned char* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

}  // namespace framehold::fuzz
