#pragma once
// Loopback servers for the companion's tests: a fake OpenAI-compatible
// upstream scripted per test, and the companion itself on its own thread.
#include <httplib.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "companion/server.hpp"

namespace ardelle::companion::testing {

// Polls until `ready` holds; a stop() that came before the server's loop would
// be lost, and the thread joined at the end would never return.
template <class F>
void waitUntil(F ready) {
  for (int i = 0; i < 10000 && !ready(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// An httplib server run on a thread; handlers are added before start().
class LoopbackServer {
 public:
  LoopbackServer() = default;
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;
  ~LoopbackServer() { stop(); }

  httplib::Server& http() { return http_; }

  void start() {
    port_ = http_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { http_.listen_after_bind(); });
    waitUntil([this] { return http_.is_running(); });
  }
  void stop() {
    http_.stop();
    if (thread_.joinable()) {
      thread_.join();
    }
  }
  [[nodiscard]] std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  httplib::Server http_;
  std::thread thread_;
  int port_ = 0;
};

// A gate an upstream handler waits on to play a service that has stopped
// answering; opened by the test (or its end) so no thread is left hanging.
class Gate {
 public:
  // Waits until opened, at most `limit` (a guard against a test that forgets).
  void wait(std::chrono::seconds limit) {
    std::unique_lock lock(mutex_);
    cv_.wait_for(lock, limit, [this] { return open_; });
  }
  void open() {
    {
      const std::lock_guard lock(mutex_);
      open_ = true;
    }
    cv_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool open_ = false;
};

// The companion served on a thread for the length of a test.
class RunningCompanion {
 public:
  RunningCompanion(const Settings& settings, Backend& backend, RequestRecord* record = nullptr)
      : server_(settings, backend, record) {
    port_ = server_.bind();
    thread_ = std::thread([this] { server_.run(); });
    waitUntil([this] { return server_.running(); });
  }
  RunningCompanion(const RunningCompanion&) = delete;
  RunningCompanion& operator=(const RunningCompanion&) = delete;
  ~RunningCompanion() {
    server_.stop();
    thread_.join();
  }

  // A client with a generous time-out: a hang guard, not a timing check.
  [[nodiscard]] httplib::Client client() const {
    httplib::Client c("127.0.0.1", port_);
    c.set_read_timeout(30, 0);
    return c;
  }

 private:
  CompanionServer server_;
  std::thread thread_;
  int port_ = 0;
};

}  // namespace ardelle::companion::testing
