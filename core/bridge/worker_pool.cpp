/*
 * Runs queued tasks on threads whose number grows in post and shrinks in run. One mutex guards the
 * queue and the counters; a worker gives it up while it waits and while its task executes. A
 * thread that stays idle past the timeout leaves its id in finished_, and the next spawnLocked
 * joins it. Once the destructor sets stopping_, the workers empty the queue before they leave.
 */
#include "core/bridge/worker_pool.hpp"

#include <algorithm>
#include <exception>

#include "core/common/log.hpp"

namespace ardelle::bridge {

WorkerPool::WorkerPool(Limits limits) : limits_(limits) {
  // The cap is raised to at least 1 before the minimum is cut down to it; with no threads allowed,
  // queued tasks would never run.
  limits_.maxThreads = std::max<std::size_t>(1, limits_.maxThreads);
  limits_.minThreads = std::min(limits_.minThreads, limits_.maxThreads);
  std::lock_guard lock(mutex_);
  for (std::size_t i = 0; i < limits_.minThreads; ++i) {
    spawnLocked();
  }
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (auto& t : threads_) {
    if (t.joinable()) {
      t.join();
    }
  }
}

void WorkerPool::spawnLocked() {
  // Reap the threads that left on their own so the vector does not grow
  // without bound in a long session.
  if (!finished_.empty()) {
    for (auto it = threads_.begin(); it != threads_.end();) {
      if (std::find(finished_.begin(), finished_.end(), it->get_id()) != finished_.end()) {
        it->join();  // it has returned from run() or is about to
        it = threads_.erase(it);
      } else {
        ++it;
      }
    }
    finished_.clear();
  }
  ++live_;
  threads_.emplace_back([this] { run(); });
}

bool WorkerPool::post(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) {
      return false;
    }
    queue_.push_back(std::move(task));
    // With one idle thread and two queued tasks, 1 < 2 starts another thread; at the cap the task
    // waits for a worker to come free.
    if (idle_ < queue_.size() && live_ < limits_.maxThreads) {
      spawnLocked();
    }
  }
  wake_.notify_one();
  return true;
}

std::size_t WorkerPool::threadCount() const {
  std::lock_guard lock(mutex_);
  return live_;
}

void WorkerPool::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    ++idle_;
    const bool woken =
        wake_.wait_for(lock, limits_.idleTimeout, [this] { return stopping_ || !queue_.empty(); });
    --idle_;
    // Decided under the lock, so no task can be queued between the timeout and the drop in live_.
    if (!woken && live_ > limits_.minThreads) {
      --live_;
      finished_.push_back(std::this_thread::get_id());
      return;
    }
    if (queue_.empty()) {
      if (stopping_) {
        break;
      }
      continue;
    }
    auto task = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    try {
      task();
    } catch (const std::exception& e) {
      log::error(std::string("[bridge] worker task failed: ") + e.what());
    } catch (...) {
      log::error("[bridge] worker task failed");
    }
    task = nullptr;  // release captures outside the lock
    lock.lock();
  }
  --live_;
}

}  // namespace ardelle::bridge
