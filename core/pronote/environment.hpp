#pragma once
// Time and randomness as the Pronote client sees them. Both are passed in so
// that dates, IVs and UUIDs are exact in tests; the program uses the system
// clock and OpenSSL's strong random source.
#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace ardelle::pronote {

// Pronote reads and writes local wall-clock date-times with no zone attached.
using LocalTime = std::chrono::local_seconds;

class Clock {
 public:
  virtual ~Clock() = default;
  [[nodiscard]] virtual std::chrono::system_clock::time_point now() const = 0;
};

class RandomSource {
 public:
  virtual ~RandomSource() = default;
  virtual void fill(std::span<std::uint8_t> out) = 0;
};

std::shared_ptr<const Clock> systemClock();
// Cryptographically strong; throws std::runtime_error if OpenSSL cannot seed.
std::shared_ptr<RandomSource> secureRandom();

// A version-4 UUID in lower-case canonical text.
std::string uuidV4(RandomSource& random);

// The machine's wall clock (the process time zone, TZ honoured) and back; Pronote
// dates use the Paris clock below.
LocalTime toLocalTime(std::chrono::system_clock::time_point t);
std::chrono::system_clock::time_point fromLocalTime(LocalTime t);

// Pronote schools keep Paris time: an instant becomes a Pronote date through
// Europe/Paris (tz database), never through the machine's own zone.
LocalTime parisWallClock(std::chrono::system_clock::time_point t);
// A wall-clock time skipped or repeated by a clock change takes the earlier reading.
std::chrono::system_clock::time_point parisInstant(LocalTime t);
// The current Paris wall-clock time according to the given clock.
LocalTime parisNow(const Clock& clock);

}  // namespace ardelle::pronote
