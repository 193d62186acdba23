// Memory for images, their encodings and the encoder's working state.
//
// Every such buffer is a mapping of its own, taken from the kernel and given
// back to it when the buffer goes. Through malloc, a burst of captures on
// many threads would leave each thread's arena holding what its multi-MB
// buffers used, long after the captures ended. A mapping also lets a buffer
// reserve room for the worst case and pay (in page faults and in resident
// memory) only for the pages that are written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <utility>

namespace framehold::capture {

// An anonymous private mapping, zero-filled on first touch.
class Mapping {
 public:
  Mapping() = default;
  // Reserves `size` bytes; throws std::bad_alloc when the kernel refuses.
  // With `huge`, asks for transparent huge pages (a fault per 2 MiB instead
  // of per 4 KiB) where the kernel grants them on request.
  explicit Mapping(std::size_t size, bool huge = false);
  ~Mapping();
  Mapping(Mapping&& other) noexcept;
  Mapping& operator=(Mapping&& other) noexcept;
  Mapping(const Mapping&) = delete;
  Mapping& operator=(const Mapping&) = delete;

  std::uint8_t* data() const { return data_; }
  std::size_t size() const { return size_; }

  // Gives the whole pages past the first `size` bytes back to the kernel.
  void Shrink(std::size_t size);

 private:
  std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;  // bytes usable
  std::size_t mapped_ = 0;
};

// Bytes that own their memory, kept in a mapping of their own: a finished
// PNG file. Converts to std::span<const std::uint8_t>; a copy is a deep one.
class Bytes {
 public:
  Bytes() = default;
  Bytes(Bytes&& other) noexcept
      : memory_(std::move(other.memory_)), size_(std::exchange(other.size_, 0)) {}
  Bytes& operator=(Bytes&& other) noexcept {
    memory_ = std::move(other.memory_);
    size_ = std::exchange(other.size_, 0);
    return *this;
  }
  Bytes(const Bytes& other) : Bytes(Copy(other)) {}
  Bytes& operator=(const Bytes& other) {
    if (this != &other) *this = Copy(other);
    return *this;
  }
  // The first `size` bytes of `memory`; the pages past them are given back.
  Bytes(Mapping memory, std::size_t size);
  Bytes(std::initializer_list<std::uint8_t> bytes);
  static Bytes Copy(std::span<const std::uint8_t> bytes);

  const std::uint8_t* data() const { return memory_.data(); }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const std::uint8_t* begin() const { return data(); }
  const std::uint8_t* end() const { return data() + size_; }
  std::uint8_t operator[](std::size_t i) const { return data()[i]; }

 private:
  Mapping memory_;
  std::size_t size_ = 0;
};

}  // namespace framehold::capture
