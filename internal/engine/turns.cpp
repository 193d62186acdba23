#include "internal/engine/turns.h"

namespace framehold::engine {

void Turns::Take() {
  std::unique_lock lock(mu_);
  const std::uint64_t ticket = next_++;
  cv_.wait(lock, [&] { return ticket == served_ && free_ > 0; });
  ++served_;
  --free_;
  // The next ticket may be able to go too.
  cv_.notify_all();
}

void Turns::Give() {
  {
    std::lock_guard lock(mu_);
    ++free_;
  }
  cv_.notify_all();
}

}  // namespace framehold::engine
