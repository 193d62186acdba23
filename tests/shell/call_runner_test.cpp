#include "internal/shell/call_runner.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>

namespace framehold::shell {
namespace {

using namespace std::chrono_literals;

// A call that hangs (a usage query to a silent service) must not hold up the
// end of the program for longer than it chooses to wait.
TEST(CallRunner, WaitIdleIsBoundedByItsDeadline) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  CallRunner runner;
  runner.Start([released] { released.wait(); });
  runner.Start([] {});
  EXPECT_FALSE(runner.WaitIdle(std::chrono::steady_clock::now() + 50ms));
  release.set_value();
  EXPECT_TRUE(runner.WaitIdle(std::chrono::steady_clock::now() + 30s));
  runner.Start([] {});  // finished workers are joined here
  EXPECT_TRUE(runner.WaitIdle(std::chrono::steady_clock::now() + 30s));
}

}  // namespace
}  // namespace framehold::shell
