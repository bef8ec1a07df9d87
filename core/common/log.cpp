/*
 * Keeps one process-wide sink and minimum level behind a mutex and passes on the lines that reach
 * that level. Installing, clearing, testing and writing take the same lock, so no line meets a
 * half-replaced sink.
 */
#include "core/common/log.hpp"

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace ardelle::log {
namespace {
struct State {
  std::mutex mutex;
  Sink sink;
  Level minimum = Level::Off;
};
// Built on first use, which C++ makes thread-safe, so logging does not depend on the order of
// static initialisation.
State& state() {
  static State s;  // the one process-wide sink
  return s;
}
const char* name(Level l) {
  switch (l) {
    case Level::Debug:
      return "debug";
    case Level::Info:
      return "info";
    case Level::Warn:
      return "warn";
    case Level::Error:
      return "error";
    case Level::Off:
      break;
  }
  return "off";
}
}  // namespace

void setSink(Sink sink, Level minimum) {
  std::lock_guard lock(state().mutex);
  state().sink = std::move(sink);
  state().minimum = minimum;
}

void clearSink() { setSink(nullptr, Level::Off); }

bool enabled(Level level) {
  std::lock_guard lock(state().mutex);
  return state().sink && level >= state().minimum && level != Level::Off;
}

// The sink runs while the lock is held, so it must not call back into these functions: the mutex
// is not recursive.
void write(Level level, std::string_view line) {
  std::lock_guard lock(state().mutex);
  // With minimum Warn (2), Info (1) is dropped and Error (3) passes. Off (4) would pass by order
  // alone, hence its own test.
  if (state().sink && level >= state().minimum && level != Level::Off) {
    state().sink(level, line);
  }
}

std::string presence(std::string_view secret) {
  if (secret.empty()) {
    return "absent";
  }
  return "present (" + std::to_string(secret.size()) + " chars)";
}

void configureFromEnvironment() {
  const char* v = std::getenv("ARDELLE_LOG");
  if (v == nullptr) {
    return;
  }
  std::string s(v);
  Level l = Level::Off;
  if (s == "debug") {
    l = Level::Debug;
  } else if (s == "info") {
    l = Level::Info;
  } else if (s == "warn") {
    l = Level::Warn;
  } else if (s == "error") {
    l = Level::Error;
  }
  // An unset or unrecognised value leaves the current sink in place.
  if (l == Level::Off) {
    return;
  }
  setSink(
      [](Level level, std::string_view line) {
        // A string_view need not end in a null byte, so the length is given as the precision.
        std::fprintf(stderr, "[%s] %.*s\n", name(level), static_cast<int>(line.size()),
                     line.data());
      },
      l);
}

}  // namespace ardelle::log
