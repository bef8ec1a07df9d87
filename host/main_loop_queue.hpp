#pragma once
// Hands work from any thread to the GLib main loop, run there in the order it
// was posted. One idle source drains the whole queue, so a reply posted by one
// worker and an event posted by another reach the page in the order they were
// produced.
#include <glib.h>

#include <deque>
#include <functional>
#include <mutex>

namespace ardelle::host {

class MainLoopQueue {
 public:
  explicit MainLoopQueue(GMainContext* context = nullptr) : context_(context) {}
  // Drops what was not run yet (the loop has ended by then).
  ~MainLoopQueue();

  MainLoopQueue(const MainLoopQueue&) = delete;
  MainLoopQueue& operator=(const MainLoopQueue&) = delete;

  void post(std::function<void()> task);

 private:
  static gboolean drain(gpointer self);

  GMainContext* context_;
  std::mutex mutex_;
  std::deque<std::function<void()>> tasks_;
  guint source_ = 0;
};

}  // namespace ardelle::host
