#pragma once
// Test doubles for the Pronote client's unit tests: a scripted transport, a
// frozen clock and a predictable random source. Only the network is faked;
// OpenSSL and zlib are the real ones.
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "core/pronote/environment.hpp"
#include "core/pronote/fetcher.hpp"

namespace ardelle::pronote::testing {

class FixedClock final : public Clock {
 public:
  explicit FixedClock(std::chrono::system_clock::time_point t) : t_(t) {}
  [[nodiscard]] std::chrono::system_clock::time_point now() const override { return t_; }
  void set(std::chrono::system_clock::time_point t) { t_ = t; }

 private:
  std::chrono::system_clock::time_point t_;
};

// Bytes 0, 1, 2, … (so the first session IV is 00 01 … 0f).
class CountingRandom final : public RandomSource {
 public:
  void fill(std::span<std::uint8_t> out) override {
    for (auto& b : out) {
      b = next_++;
    }
  }

 private:
  std::uint8_t next_ = 0;
};

// Answers each request with the next scripted handler and records what it got.
class ScriptedFetcher final : public Fetcher {
 public:
  using Handler = std::function<FetcherResponse(const FetcherRequest&)>;

  void then(Handler h) {
    std::lock_guard lock(mutex_);
    script_.push_back(std::move(h));
  }
  void thenAnswer(int status, const std::string& body, const HeaderPairs& headers = {}) {
    then([=](const FetcherRequest&) {
      return FetcherResponse{status, body, ResponseHeaders(headers)};
    });
  }
  void thenFail(const std::string& message) {
    then([=](const FetcherRequest&) -> FetcherResponse { throw http::ExchangeError(message); });
  }

  FetcherResponse fetch(const FetcherRequest& request) override {
    Handler h;
    {
      std::lock_guard lock(mutex_);
      seen_.push_back(request);
      if (script_.empty()) {
        throw std::logic_error("unexpected request to " + request.url);
      }
      h = std::move(script_.front());
      script_.pop_front();
    }
    return h(request);
  }

  [[nodiscard]] std::vector<FetcherRequest> seen() const {
    std::lock_guard lock(mutex_);
    return seen_;
  }

 private:
  mutable std::mutex mutex_;
  std::deque<Handler> script_;
  std::vector<FetcherRequest> seen_;
};

}  // namespace ardelle::pronote::testing
