// Turns for a limited resource: at most `n` holders at once, the others
// served in the order they asked. The engine bounds its uploads with it, so
// that a burst of presses gives every capture its upload in turn instead of
// a hundred uploads fighting for the link and for memory at once.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace framehold::engine {

class Turns {
 public:
  explicit Turns(unsigned n) : free_(n == 0 ? 1 : n) {}
  Turns(const Turns&) = delete;
  Turns& operator=(const Turns&) = delete;

  // Waits for a turn (not cut short by anything) and holds it until the
  // guard goes.
  class Held {
   public:
    explicit Held(Turns& t) : t_(t) { t_.Take(); }
    ~Held() { t_.Give(); }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;

   private:
    Turns& t_;
  };

 private:
  void Take();
  void Give();

  std::mutex mu_;
  std::condition_variable cv_;
  unsigned free_;
  std::uint64_t next_ = 0;    // ticket of the next to ask
  std::uint64_t served_ = 0;  // tickets below this have had their turn
};

}  // namespace framehold::engine
