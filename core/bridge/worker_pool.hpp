#pragma once
// The threads that run command bodies. A body may block for as long as an
// HTTP exchange takes, so the pool grows when every thread is busy (up to a
// cap) instead of making a quick call wait behind a slow one; threads above
// the minimum leave after a while without work.
//
// A Pronote server that stops answering must not take the whole pool: every
// exchange has a stall limit, a session's request queue admits only a few
// calls at once and refuses the rest at once (pronote/request_queue.hpp), and
// closing a session cancels what it holds. A dead session therefore keeps at
// most that few threads, for at most the stall limit, and the others stay
// free for the other sessions, the store and the settings. The pool itself
// needs no knowledge of sessions.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace ardelle::bridge {

class WorkerPool {
 public:
  struct Limits {
    std::size_t minThreads = 2;
    std::size_t maxThreads = 32;
    std::chrono::milliseconds idleTimeout{30000};
  };

  WorkerPool() : WorkerPool(Limits{}) {}
  explicit WorkerPool(Limits limits);
  // Runs what was already queued, then joins every thread.
  ~WorkerPool();

  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Queues a task; false (and the task is not run) once the pool is stopping.
  // Tasks must not throw: an escaping exception is caught and dropped.
  bool post(std::function<void()> task);

  [[nodiscard]] std::size_t threadCount() const;

 private:
  void spawnLocked();
  void run();

  Limits limits_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  std::vector<std::thread> threads_;
  std::vector<std::thread::id> finished_;  // threads that left early, joined later
  std::size_t live_ = 0;
  std::size_t idle_ = 0;
  bool stopping_ = false;
};

}  // namespace ardelle::bridge
