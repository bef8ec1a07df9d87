/*
 * Checks growth, the cap, thrown exceptions and shrinking through post and threadCount alone.
 * Blocking tasks count down a latch and then wait on a shared future, so a test knows that they
 * all run at once before it goes on.
 */
#include "core/bridge/worker_pool.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <latch>
#include <stdexcept>

namespace ardelle::bridge {
namespace {

using namespace std::chrono_literals;

TEST(WorkerPool, SlowTaskDoesNotHoldBackTheOthers) {
  WorkerPool pool({.minThreads = 1, .maxThreads = 4, .idleTimeout = 30s});
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  // Reaches zero only when three bodies have started, and none of them can end before `release` is
  // set.
  std::latch started(3);
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(pool.post([&started, released] {
      started.count_down();
      released.wait();
    }));
  }
  // Three blocked bodies need three threads; a fourth call still gets one.
  started.wait();
  std::promise<int> quick;
  ASSERT_TRUE(pool.post([&quick] { quick.set_value(7); }));
  auto f = quick.get_future();
  ASSERT_EQ(f.wait_for(60s), std::future_status::ready);
  EXPECT_EQ(f.get(), 7);
  EXPECT_LE(pool.threadCount(), 4u);
  release.set_value();
}

TEST(WorkerPool, CapQueuesInsteadOfDropping) {
  std::atomic<int> done{0};
  {
    // With no minimum, the first post has to start the first thread itself: 0 idle < 1 queued.
    WorkerPool pool({.minThreads = 0, .maxThreads = 2, .idleTimeout = 30s});
    for (int i = 0; i < 50; ++i) {
      ASSERT_TRUE(pool.post([&done] {
        std::this_thread::sleep_for(1ms);
        ++done;
      }));
    }
    EXPECT_LE(pool.threadCount(), 2u);
  }  // the destructor finishes what was queued
  EXPECT_EQ(done.load(), 50);
}

TEST(WorkerPool, ThrowingTaskLeavesThePoolWorking) {
  // With a single thread allowed, the second task can only run if that thread survives the
  // exception.
  WorkerPool pool({.minThreads = 1, .maxThreads = 1, .idleTimeout = 30s});
  ASSERT_TRUE(pool.post([] { throw std::runtime_error("boom"); }));
  std::promise<void> after;
  ASSERT_TRUE(pool.post([&after] { after.set_value(); }));
  EXPECT_EQ(after.get_future().wait_for(60s), std::future_status::ready);
}

TEST(WorkerPool, ExtraThreadsLeaveWhenIdleAndNewOnesComeBack) {
  WorkerPool pool({.minThreads = 1, .maxThreads = 3, .idleTimeout = 20ms});
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::latch started(3);
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(pool.post([&started, released] {
      started.count_down();
      released.wait();
    }));
  }
  started.wait();
  EXPECT_EQ(pool.threadCount(), 3u);
  release.set_value();
  // Polls for up to 6000 × 10 ms, about 60 s, until the two extra threads have left. The last one
  // stays because its count of 1 is not above minThreads.
  for (int i = 0; i < 6000 && pool.threadCount() > 1; ++i) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(pool.threadCount(), 1u);
  // Needs two bodies at the same time while one thread is left, so post has to start another.
  std::latch again(2);
  std::promise<void> hold;
  std::shared_future<void> held = hold.get_future().share();
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(pool.post([&again, held] {
      again.count_down();
      held.wait();
    }));
  }
  again.wait();  // would hang if the reaped threads were not replaced
  hold.set_value();
}

}  // namespace
}  // namespace ardelle::bridge
