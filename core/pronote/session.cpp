/*
 * Builds a session around its transport, with the system clock and random source where none is
 * given, and takes it out of service again.
 */
#include "core/pronote/session.hpp"

#include "core/pronote/presence.hpp"

namespace ardelle::pronote {

std::string ServerVersion::text() const {
  return std::to_string(year) + "." + std::to_string(major) + "." + std::to_string(minor);
}

PronoteSession::PronoteSession(FetcherPtr f, std::shared_ptr<const Clock> c,
                               std::shared_ptr<RandomSource> r)
    : fetcher(std::move(f)), clock(std::move(c)), random(std::move(r)) {}

// Defined here because deleting the timer needs its full type, which the session header only
// declares.
PronoteSession::~PronoteSession() = default;

SessionPtr createSessionHandle(FetcherPtr fetcher, std::shared_ptr<const Clock> clock,
                               std::shared_ptr<RandomSource> random) {
  if (!clock) {
    clock = systemClock();
  }
  if (!random) {
    random = secureRandom();
  }
  return std::make_shared<PronoteSession>(std::move(fetcher), std::move(clock), std::move(random));
}

void closeSession(PronoteSession& session) noexcept {
  if (session.fetcher) {
    // Cancelled before the timer stops, so a keep-alive request in flight is already failing by
    // then.
    session.fetcher->cancel();
  }
  clearPresenceInterval(session);
}

}  // namespace ardelle::pronote
