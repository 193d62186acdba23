/*
 * Hands one block of memory round between captures. Take empties the slot or maps fresh memory,
 * and the deleter on the pointer it returns sends the block back through Keep, which leaves the
 * larger one in the slot. Prepare fills the same slot from a detached thread. The mutex covers
 * only the slot itself, so mapping, madvise and page touching run outside it.
 */
#include "internal/capture/picture_memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <new>
#include <system_error>
#include <thread>
#include <utility>

#include "internal/capture/display.h"
#include "internal/common/priority.h"

namespace framehold::capture {

std::shared_ptr<PictureMemory> PictureMemory::Make() {
  return std::shared_ptr<PictureMemory>(new PictureMemory());
}

std::shared_ptr<Mapping> PictureMemory::Take(std::size_t size) {
  Mapping memory;
  {
    std::lock_guard lock(mu_);
    if (kept_.data() != nullptr && kept_.size() >= size) memory = std::move(kept_);
  }
  if (memory.data() == nullptr) memory = Mapping(size, true);
  // The deleter holds only a weak reference, so a picture may outlive its PictureMemory; the block
  // is then simply deleted instead of kept.
  return std::shared_ptr<Mapping>(new Mapping(std::move(memory)),
                                  [owner = weak_from_this()](Mapping* m) {
                                    if (auto self = owner.lock()) self->Keep(std::move(*m));
                                    delete m;
                                  });
}

void PictureMemory::Keep(Mapping memory) {
  // The pages stay the process's until the kernel needs them; until then a
  // write to one costs nothing more than the write.
  (void)madvise(memory.data(), memory.size(), MADV_FREE);
  std::lock_guard lock(mu_);
  // After the swap the smaller block sits in the parameter, which is destroyed after the lock is
  // released.
  if (memory.size() > kept_.size()) std::swap(kept_, memory);
}

void PictureMemory::Prepare(std::function<std::size_t()> size_of) {
  try {
    std::thread([self = shared_from_this(), size_of = std::move(size_of)] {
      common::EnterIdle("fh-prepare");
      const std::size_t size = size_of();
      if (size == 0 || self->Kept() >= size) return;
      try {
        Mapping memory(size, true);
        const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        // One write per page is enough to make the kernel back it, so a later copy meets no
        // first-touch faults.
        for (std::size_t at = 0; at < size; at += page) memory.data()[at] = 0;
        self->Keep(std::move(memory));
      } catch (const std::bad_alloc&) {
        // The capture then takes fresh memory, as without this.
      }
    }).detach();
  } catch (const std::system_error&) {
    // No thread: the first capture takes fresh memory.
  }
}

std::size_t PictureMemory::Kept() const {
  std::lock_guard lock(mu_);
  return kept_.data() != nullptr ? kept_.size() : 0;
}

std::size_t LargestDisplayBytes() {
  auto displays = OpenDisplays();
  std::size_t largest = 0;
  for (int i = 0; i < displays->Count(); ++i) {
    const Bounds b = displays->BoundsOf(i);
    const auto w = static_cast<std::size_t>(std::max<std::int64_t>(b.MaxX - b.MinX, 0));
    const auto h = static_cast<std::size_t>(std::max<std::int64_t>(b.MaxY - b.MinY, 0));
    // Four bytes a pixel: 1920 x 1080 gives 8,294,400 bytes.
    largest = std::max(largest, w * h * 4);
  }
  return largest;
}

}  // namespace framehold::capture
