// Memory for pictures, kept from one capture to the next.
//
// A capture copies the display into memory of its own at once, at the
// program's own priority, while the game waits for its cores. Fresh memory
// costs the kernel a fault and the zeroing of every page, several times what
// the copy itself costs; memory kept from the last capture, or made ready
// beforehand in the idle class, costs neither. Kept memory is marked free
// for the kernel to take back when it runs short (MADV_FREE): a page it took
// comes back zeroed at the next touch, as a fresh one would.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>

#include "internal/capture/buffer.h"

namespace framehold::capture {

class PictureMemory : public std::enable_shared_from_this<PictureMemory> {
 public:
  static std::shared_ptr<PictureMemory> Make();

  // Memory for `size` bytes: the kept memory when it is large enough, else
  // fresh. When the last holder lets go it becomes the kept memory, unless
  // more is kept already. Throws std::bad_alloc as Mapping does.
  std::shared_ptr<Mapping> Take(std::size_t size);

  // Makes memory ready on a thread of its own in the idle class, every page
  // touched, unless as much is kept already; returns at once. `size` is
  // asked on that thread (0: nothing to make).
  void Prepare(std::function<std::size_t()> size);

  // The bytes kept now.
  std::size_t Kept() const;

 private:
  PictureMemory() = default;
  void Keep(Mapping memory);

  mutable std::mutex mu_;
  Mapping kept_;
};

// The bytes of the largest display's picture as a capture reads it (4 bytes
// a pixel); 0 when no display can be opened.
std::size_t LargestDisplayBytes();

}  // namespace framehold::capture
