#pragma once
// The session keep-alive: one presence request every two minutes through the
// session's own queue, on a timer thread of its own that stops promptly.
#include <chrono>
#include <memory>

#include "core/pronote/session.hpp"

namespace ardelle::pronote {

inline constexpr std::chrono::milliseconds kPresenceInterval{120000};

class PresenceTimer {
 public:
  PresenceTimer(const SessionPtr& session, std::chrono::milliseconds interval);
  // Stops the timer at once: a tick in flight is left to finish on its own
  // (closing the session's transport makes that quick).
  ~PresenceTimer();
  PresenceTimer(const PresenceTimer&) = delete;
  PresenceTimer& operator=(const PresenceTimer&) = delete;

  // Ticks sent so far (successful or not).
  [[nodiscard]] unsigned long long ticks() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// The presence request itself, sent through the queue; failures propagate.
void sendPresence(PronoteSession& session);

// Stops any timer of the session, then starts one.
void startPresenceInterval(const SessionPtr& session,
                           std::chrono::milliseconds interval = kPresenceInterval);
// Stops the timer and empties the member. Never throws.
void clearPresenceInterval(PronoteSession& session) noexcept;

}  // namespace ardelle::pronote
