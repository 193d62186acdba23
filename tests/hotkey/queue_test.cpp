/*
 * Pins down what a waiter may rely on: presses are counted, not merged, and a stop request or End
 * makes Wait return false instead of blocking.
 */
#include "internal/hotkey/queue.h"

#include <gtest/gtest.h>

#include <thread>

namespace framehold::hotkey {
namespace {

TEST(KeyQueue, DeliversEachPressOnce) {
  KeyQueue q;
  q.Push();
  q.Push();
  std::stop_source never;
  EXPECT_TRUE(q.Wait(never.get_token()));
  EXPECT_TRUE(q.Wait(never.get_token()));
  q.End();
  EXPECT_FALSE(q.Wait(never.get_token()));
}

TEST(KeyQueue, StopWinsOverAReadyPress) {
  KeyQueue q;
  q.Push();
  std::stop_source stop;
  stop.request_stop();
  EXPECT_FALSE(q.Wait(stop.get_token()));
}

TEST(KeyQueue, StopAndEndWakeAWaiter) {
  for (bool byStop : {true, false}) {
    KeyQueue q;
    std::stop_source stop;
    bool got = true;
    // The thread may reach Wait before or after the stop or End; both orders must give false.
    std::thread waiter([&] { got = q.Wait(stop.get_token()); });
    if (byStop) {
      stop.request_stop();
    } else {
      q.End();
    }
    waiter.join();
    EXPECT_FALSE(got) << (byStop ? "stop" : "end");
  }
}

TEST(KeyQueue, EndedQueueDropsPresses) {
  KeyQueue q;
  q.Push();
  q.End();
  // Neither the press queued before End nor this later one may come out.
  q.Push();
  std::stop_source never;
  EXPECT_FALSE(q.Wait(never.get_token()));
}

}  // namespace
}  // namespace framehold::hotkey
