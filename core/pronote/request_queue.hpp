#pragma once
// A session's first-in first-out request queue: one task runs at a time, in
// submission order, and a task that fails does not hold up those behind it.
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <utility>

#include "core/pronote/errors.hpp"

namespace ardelle::pronote {

class RequestQueue {
 public:
  // Tasks admitted at once (running and waiting). Each waiting task holds the
  // calling thread, a bridge worker: while a server does not answer, a
  // session's queue cannot grow until it holds every worker and starves the
  // other sessions, the store and the settings. The transport's stall limit
  // bounds how long the running task blocks; the page never has more than a
  // few requests of one session outstanding when the server answers.
  static constexpr std::uint64_t kMaxAdmitted = 8;

  // Waits for this task's turn, runs it on the calling thread and returns its
  // result (or rethrows its exception) after handing the turn on. Fails at
  // once with TimeoutError when kMaxAdmitted tasks are already in.
  template <class Task>
  auto run(Task&& task) -> decltype(task()) {
    Turn turn(*this);
    return std::forward<Task>(task)();
  }

  // Tasks submitted and not finished (running or waiting).
  [[nodiscard]] std::uint64_t pending() const {
    std::lock_guard lock(mutex_);
    return nextTicket_ - serving_;
  }

 private:
  class Turn {
   public:
    explicit Turn(RequestQueue& q) : q_(q) {
      std::unique_lock lock(q_.mutex_);
      if (q_.nextTicket_ - q_.serving_ >= kMaxAdmitted) {
        throw TimeoutError();
      }
      const std::uint64_t ticket = q_.nextTicket_++;
      q_.cv_.wait(lock, [&] { return q_.serving_ == ticket; });
    }
    ~Turn() {
      {
        std::lock_guard lock(q_.mutex_);
        ++q_.serving_;
      }
      q_.cv_.notify_all();
    }
    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;

   private:
    RequestQueue& q_;
  };

  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::uint64_t nextTicket_ = 0;
  std::uint64_t serving_ = 0;
};

}  // namespace ardelle::pronote
