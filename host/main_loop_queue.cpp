/*
 * Collects tasks under a mutex and runs them in batches from a GLib idle source. post() attaches a
 * source when source_ is 0; drain() takes the whole batch and resets source_, so the next post()
 * attaches another.
 */
#include "host/main_loop_queue.hpp"

#include <exception>
#include <string>

#include "core/common/log.hpp"

namespace ardelle::host {

MainLoopQueue::~MainLoopQueue() {
  std::lock_guard lock(mutex_);
  if (source_ != 0) {
    // The source holds a raw pointer to this queue, so it must not fire afterwards.
    if (GSource* s = g_main_context_find_source_by_id(context_, source_)) {
      g_source_destroy(s);
    }
  }
}

void MainLoopQueue::post(std::function<void()> task) {
  std::lock_guard lock(mutex_);
  tasks_.push_back(std::move(task));
  if (source_ == 0) {
    GSource* s = g_idle_source_new();
    g_source_set_priority(s, G_PRIORITY_DEFAULT);
    g_source_set_callback(s, &MainLoopQueue::drain, this, nullptr);
    source_ = g_source_attach(s, context_);
    g_source_unref(s);
  }
}

gboolean MainLoopQueue::drain(gpointer self) {
  auto* q = static_cast<MainLoopQueue*>(self);
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard lock(q->mutex_);
    batch.swap(q->tasks_);
    q->source_ = 0;
  }
  // Run without the lock, because a task may itself call post().
  for (auto& task : batch) {
    try {
      task();
    } catch (const std::exception& e) {
      log::error(std::string("[host] main-loop task failed: ") + e.what());
    }
  }
  return G_SOURCE_REMOVE;
}

}  // namespace ardelle::host
