#pragma once
// The bookkeeping of ENT sign-in attempts, apart from any window: which ENT
// window is the current one, and the one result each window may produce.
//
// Every ENT window ends with exactly one "cas-auth-result": the session page
// or ticket its pages captured, or the cancellation its destruction produces
// when nothing was captured. A window replaced by a newer attempt produces
// none at all: the page's listeners for the new attempt are already
// registered, and a cancellation of the old window reaching them would end the
// new attempt with someone else's result.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "core/common/json.hpp"

namespace ardelle::host {

// Set once, by whichever of the window's outcomes comes first. The lock is
// held while the flag is tested and set and while `emit` runs, so a capture
// and the window's destruction can never both emit.
class ResultLatch {
 public:
  template <typename Emit>
  bool settle(Emit&& emit) {
    std::lock_guard lock(mutex_);
    if (settled_) {
      return false;
    }
    settled_ = true;
    std::forward<Emit>(emit)();
    return true;
  }
  // Settles without emitting anything.
  bool withhold() {
    return settle([] {});
  }
  [[nodiscard]] bool settled() const {
    std::lock_guard lock(mutex_);
    return settled_;
  }

 private:
  mutable std::mutex mutex_;
  bool settled_ = false;
};

// Which window is current, by the bridge's window id (0: none).
class CasAttempts {
 public:
  // A new window becomes current; the previous one, if any, will produce no
  // result any more. Returns the new window's latch (shared with its
  // destruction handler).
  std::shared_ptr<ResultLatch> begin(std::uint64_t window);
  // The latch of `window` when it is the current one, else null: a report from
  // a replaced window, or from no ENT window at all, changes nothing.
  [[nodiscard]] std::shared_ptr<ResultLatch> latchOf(std::uint64_t window) const;
  // The window is gone; it stops being current.
  void end(std::uint64_t window);
  [[nodiscard]] std::uint64_t current() const;

 private:
  mutable std::mutex mutex_;
  std::uint64_t window_ = 0;
  std::shared_ptr<ResultLatch> latch_;
};

// The ENT window's first address: the Pronote address without its trailing
// "/" characters, followed by "/professeur.html". Throws PlainTextError with
// the URL parser's text when the result is not an absolute address.
std::string casStartUrl(std::string_view pronoteUrl);

inline constexpr const char* kCasCancelled = "Authentification annulée";

// The payload of "cas-auth-result": {html, ticket, error}, in that order,
// exactly one of them a string.
Json casSessionResult(const std::string& html);
Json casTicketResult(const std::string& ticket);
Json casCancelledResult();

}  // namespace ardelle::host
