#pragma once
// Levelled logging facade. Nothing is written anywhere until a sink is
// installed; the host and the CLI install a standard-error sink only when
// ARDELLE_LOG names a level. Never pass a secret to it: log whether a value is
// present and its length (see presence()).
#include <functional>
#include <string>
#include <string_view>

namespace ardelle::log {

enum class Level { Debug = 0, Info = 1, Warn = 2, Error = 3, Off = 4 };

using Sink = std::function<void(Level, std::string_view line)>;

void setSink(Sink sink, Level minimum);
void clearSink();
bool enabled(Level level);
void write(Level level, std::string_view line);

inline void debug(std::string_view line) { write(Level::Debug, line); }
inline void info(std::string_view line) { write(Level::Info, line); }
inline void warn(std::string_view line) { write(Level::Warn, line); }
inline void error(std::string_view line) { write(Level::Error, line); }

// "absent" or "present (N chars)": the only way a secret may appear in a log.
std::string presence(std::string_view secret);

// Reads ARDELLE_LOG (debug, info, warn, error) and installs a stderr sink.
void configureFromEnvironment();

}  // namespace ardelle::log
