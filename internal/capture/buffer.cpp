/*
 * Takes whole pages of anonymous memory from the kernel and gives them back with munmap, keeping
 * the size a caller asked for apart from the page-rounded length that must be unmapped. A move
 * empties its source, so each range has one owner. Bytes takes over a filled Mapping and shrinks
 * it to the bytes in use.
 */
#include "internal/capture/buffer.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

namespace framehold::capture {
namespace {

std::size_t PageSize() { return static_cast<std::size_t>(sysconf(_SC_PAGESIZE)); }

// `to` need not be a power of two: 5000 to 4096 gives 9095 / 4096 * 4096 = 8192.
std::size_t RoundUp(std::size_t n, std::size_t to) { return (n + to - 1) / to * to; }

}  // namespace

Mapping::Mapping(std::size_t size, bool huge) : size_(size) {
  // mmap refuses a length of 0, so an empty mapping still takes one page.
  mapped_ = RoundUp(std::max<std::size_t>(size, 1), PageSize());
  void* p = mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  data_ = static_cast<std::uint8_t*>(p);
  // Only advice: without huge pages the buffer works the same, with more faults.
  if (huge) madvise(data_, mapped_, MADV_HUGEPAGE);
}

Mapping::~Mapping() {
  if (data_ != nullptr) munmap(data_, mapped_);
}

Mapping::Mapping(Mapping&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      mapped_(std::exchange(other.mapped_, 0)) {}

Mapping& Mapping::operator=(Mapping&& other) noexcept {
  if (this != &other) {
    if (data_ != nullptr) munmap(data_, mapped_);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    mapped_ = std::exchange(other.mapped_, 0);
  }
  return *this;
}

void Mapping::Shrink(std::size_t size) {
  if (data_ == nullptr || size >= size_) return;
  size_ = size;
  const std::size_t keep = RoundUp(std::max<std::size_t>(size, 1), PageSize());
  // If munmap fails, mapped_ keeps the old length, so the destructor still covers the tail.
  if (keep < mapped_ && munmap(data_ + keep, mapped_ - keep) == 0) mapped_ = keep;
}

Bytes::Bytes(Mapping memory, std::size_t size) : memory_(std::move(memory)), size_(size) {
  memory_.Shrink(size);
}

Bytes::Bytes(std::initializer_list<std::uint8_t> bytes)
    : Bytes(Copy({bytes.begin(), bytes.size()})) {}

Bytes Bytes::Copy(std::span<const std::uint8_t> bytes) {
  Mapping m(bytes.size());
  if (!bytes.empty()) std::memcpy(m.data(), bytes.data(), bytes.size());
  return Bytes(std::move(m), bytes.size());
}

}  // namespace framehold::capture
