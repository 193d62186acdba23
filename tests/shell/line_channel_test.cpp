#include "internal/shell/line_channel.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace framehold::shell {
namespace {

// A channel on one end of a socket pair; the test holds the other end.
struct Pair {
  int own = -1;  // the channel's end, owned by the channel
  int peer = -1;
  std::vector<std::string> lines;
  int closed = 0;
  std::unique_ptr<LineChannel> channel;

  explicit Pair(std::size_t maxLine = 1u << 20) {
    int fds[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    own = fds[0];
    peer = fds[1];
    channel = std::make_unique<LineChannel>(
        fds[0], [this](std::string_view line) { lines.emplace_back(line); }, [this] { ++closed; },
        maxLine);
  }
  ~Pair() {
    channel.reset();
    if (peer >= 0) close(peer);
  }
  void Write(std::string_view text) const {
    ASSERT_EQ(write(peer, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
  // Runs the main loop until nothing is left to do.
  static void Drain() {
    for (int i = 0; i < 100 && g_main_context_iteration(nullptr, FALSE); ++i) {
    }
  }
};

TEST(LineChannel, WholeLinesInOrderWhateverTheChunks) {
  Pair p;
  p.Write("one\ntw");
  Pair::Drain();
  EXPECT_EQ(p.lines, (std::vector<std::string>{"one"}));  // "tw" waits for its end
  p.Write("o\n\nthree\nfour");
  Pair::Drain();
  EXPECT_EQ(p.lines, (std::vector<std::string>{"one", "two", "", "three"}));
  EXPECT_EQ(p.closed, 0);
  close(p.peer);
  p.peer = -1;
  Pair::Drain();
  EXPECT_EQ(p.closed, 1);  // once; the unfinished "four" is not a line
  EXPECT_EQ(p.lines.size(), 4u);
  EXPECT_FALSE(p.channel->Open());
  EXPECT_FALSE(p.channel->Send("late"));
}

TEST(LineChannel, SendsLinesThePeerReads) {
  Pair p;
  ASSERT_TRUE(p.channel->Send("hello"));
  ASSERT_TRUE(p.channel->Send(""));
  char buf[16] = {};
  ASSERT_EQ(read(p.peer, buf, sizeof buf), 7);
  EXPECT_EQ(std::string(buf, 7), "hello\n\n");
}

TEST(LineChannel, APeerThatStopsReadingEndsTheStream) {
  Pair p;
  // The channel's end gives up after 100 ms of a full socket.
  const timeval timeout{0, 100000};
  ASSERT_EQ(setsockopt(p.own, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout), 0);
  const std::string big(64 * 1024, 'x');
  int sent = 0;
  while (sent < 1000 && p.channel->Send(big)) ++sent;
  EXPECT_LT(sent, 1000) << "the socket never filled";
  EXPECT_EQ(p.closed, 1);
  EXPECT_FALSE(p.channel->Open());
  EXPECT_FALSE(p.channel->Send("more"));
  EXPECT_EQ(p.closed, 1);
}

TEST(LineChannel, ALineWithoutEndEndsTheStream) {
  Pair p(/*maxLine=*/8);
  p.Write("short\n");
  p.Write("far too long for this channel");
  Pair::Drain();
  EXPECT_EQ(p.lines, (std::vector<std::string>{"short"}));
  EXPECT_EQ(p.closed, 1);
}

}  // namespace
}  // namespace framehold::shell
