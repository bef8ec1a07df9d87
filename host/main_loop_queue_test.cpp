#include "host/main_loop_queue.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace ardelle::host {
namespace {

// Tasks posted from several threads run on the loop's thread, and the tasks of
// any one thread run in the order that thread posted them (a command's reply
// never overtakes an event it emitted first).
TEST(MainLoopQueue, RunsOnTheLoopInPostingOrder) {
  GMainContext* ctx = g_main_context_new();
  std::vector<std::pair<int, int>> seen;  // touched on this thread only
  const auto loopThread = std::this_thread::get_id();
  bool offLoop = false;
  {
    MainLoopQueue q(ctx);
    constexpr int kThreads = 4;
    constexpr int kEach = 200;
    std::vector<std::thread> posters;
    posters.reserve(kThreads);
    for (int t = 0; t < kThreads; ++t) {
      posters.emplace_back([&, t] {
        for (int i = 0; i < kEach; ++i) {
          q.post([&, t, i] {
            offLoop = offLoop || std::this_thread::get_id() != loopThread;
            seen.emplace_back(t, i);
          });
        }
      });
    }
    for (auto& p : posters) {
      p.join();
    }
    while (seen.size() < static_cast<std::size_t>(kThreads) * kEach) {
      g_main_context_iteration(ctx, TRUE);
    }
    std::vector<int> next(kThreads, 0);
    for (const auto& [t, i] : seen) {
      EXPECT_EQ(i, next[t]++) << "thread " << t;
    }
    // A task queued after the owner is gone is dropped, not run.
    q.post([&] { seen.clear(); });
  }
  while (g_main_context_iteration(ctx, FALSE)) {
  }
  EXPECT_FALSE(seen.empty());
  EXPECT_FALSE(offLoop);
  g_main_context_unref(ctx);
}

}  // namespace
}  // namespace ardelle::host
