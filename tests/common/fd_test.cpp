#include "internal/common/fd.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <utility>

namespace framehold::common {
namespace {

bool IsOpen(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

// A fresh open descriptor: the read end of a pipe.
int OpenFd() {
  int ends[2] = {-1, -1};
  EXPECT_EQ(::pipe(ends), 0);
  ::close(ends[1]);
  return ends[0];
}

TEST(Fd, ClosesOnceThroughMovesAndResets) {
  const int a = OpenFd(), b = OpenFd();
  {
    Fd first(a);
    Fd moved(std::move(first));
    EXPECT_EQ(first.Get(), -1);
    EXPECT_EQ(moved.Get(), a);

    Fd second(b);
    second = std::move(moved);  // closes b, takes a
    EXPECT_FALSE(IsOpen(b));
    EXPECT_EQ(second.Get(), a);
    EXPECT_TRUE(IsOpen(a));

    Fd& same = second;
    second = std::move(same);  // a self-move keeps the descriptor
    EXPECT_TRUE(IsOpen(a));
  }
  EXPECT_FALSE(IsOpen(a));
}

TEST(Fd, ReleaseHandsOverWithoutClosing) {
  int kept = -1;
  {
    Fd fd(OpenFd());
    kept = fd.Release();
    EXPECT_EQ(fd.Get(), -1);
  }
  EXPECT_TRUE(IsOpen(kept));
  Fd owner(kept);
  owner.Reset();
  EXPECT_EQ(owner.Get(), -1);
  EXPECT_FALSE(IsOpen(kept));
}

}  // namespace
}  // namespace framehold::common
