// The cores background work may count on: those this process may run on.
#include "internal/common/priority.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <cstddef>
#include <thread>

namespace framehold::common {
namespace {

TEST(FreeCores, CountsOnlyTheCoresThisThreadMayRunOn) {
  std::thread([] {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(static_cast<std::size_t>(sched_getcpu()), &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    EXPECT_EQ(FreeCores(), 1u);
  }).join();
}

}  // namespace
}  // namespace framehold::common
