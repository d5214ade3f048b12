#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/alsa_util.h"

// The waiter is where the wave output's and the capture's device threads
// sleep. Their loops rely on two things: a wake is never lost, whichever
// comes first, and a wake is taken by the wait that sees it, so the next
// wait sleeps again instead of spinning.
namespace {

using namespace std::chrono_literals;
using alsa_util::PcmWaiter;

TEST(PcmWaiter, AWakeBeforeTheWaitIsKeptAndTakenOnce) {
  PcmWaiter waiter;
  ASSERT_TRUE(waiter.Ok());
  waiter.Wake();
  waiter.Wake();  // two requests before the thread looks: one wake-up
  const PcmWaiter::Result first = waiter.Wait(nullptr, -1ns);
  EXPECT_TRUE(first.woken);
  EXPECT_FALSE(first.ready);
  EXPECT_EQ(first.error, 0);
  const PcmWaiter::Result second = waiter.Wait(nullptr, 20ms);
  EXPECT_FALSE(second.woken) << "a taken wake must not wake the next wait";
  EXPECT_EQ(second.error, 0);
}

TEST(PcmWaiter, AWakeFromAnotherThreadEndsAWaitWithoutLimit) {
  PcmWaiter waiter;
  ASSERT_TRUE(waiter.Ok());
  std::thread caller([&] {
    std::this_thread::sleep_for(20ms);
    waiter.Wake();
  });
  const PcmWaiter::Result result = waiter.Wait(nullptr, -1ns);
  caller.join();
  EXPECT_TRUE(result.woken);
}

TEST(PcmWaiter, ATimeoutEndsTheWaitUnwoken) {
  PcmWaiter waiter;
  ASSERT_TRUE(waiter.Ok());
  const auto start = std::chrono::steady_clock::now();
  const PcmWaiter::Result result = waiter.Wait(nullptr, 30ms);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 30ms) << "returned before its time";
  EXPECT_FALSE(result.woken);
  EXPECT_FALSE(result.ready);
  EXPECT_EQ(result.error, 0);
}

}  // namespace
