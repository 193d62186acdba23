// Memory for whole images and their encodings.
//
// Fresh memory costs a page fault per 4 KiB page on first touch; for a
// 2560x1440 capture that is thousands of faults per buffer, and in a virtual
// machine they are a good part of the whole capture time. Large buffers are
// therefore aligned to and advised for transparent huge pages, which the
// kernel hands out on request ("madvise" mode) and which cut the faults by a
// factor of 512.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace framehold::capture {

struct FreeBuffer {
  void operator()(std::uint8_t* p) const { std::free(p); }
};
using Buffer = std::unique_ptr<std::uint8_t[], FreeBuffer>;

// An uninitialised buffer of `size` bytes; throws std::bad_alloc.
Buffer AllocBuffer(std::size_t size);

// Asks the kernel to fault in the pages of [p, p + size) at once, for memory
// that must be ordinary (a std::vector's); one system call instead of a trap
// per page. Only advice: nothing happens where the kernel cannot do it.
void Prefault(void* p, std::size_t size);

}  // namespace framehold::capture
