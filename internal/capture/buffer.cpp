#include "internal/capture/buffer.h"

#include <sys/mman.h>

#include <unistd.h>

#include <new>

namespace framehold::capture {

Buffer AllocBuffer(std::size_t size) {
  constexpr std::size_t kHuge = std::size_t{2} << 20;
  std::uint8_t* p = nullptr;
  if (size >= kHuge) {
    const std::size_t rounded = (size + kHuge - 1) / kHuge * kHuge;
    p = static_cast<std::uint8_t*>(std::aligned_alloc(kHuge, rounded));
    // Only advice: without huge pages the buffer works the same, slower.
    if (p != nullptr) madvise(p, rounded, MADV_HUGEPAGE);
  } else {
    p = static_cast<std::uint8_t*>(std::malloc(size == 0 ? 1 : size));
  }
  if (p == nullptr) throw std::bad_alloc();
  return Buffer(p);
}

void Prefault(void* p, std::size_t size) {
  if (size == 0) return;
  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const auto begin = reinterpret_cast<std::uintptr_t>(p) / page * page;
  const auto end = reinterpret_cast<std::uintptr_t>(p) + size;
  madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
}

}  // namespace framehold::capture
