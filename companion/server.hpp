#pragma once
// The companion's HTTP API: who may call (page origin, API key, the native
// session marker where the program sends it), the shape of each request, and
// every failure answered as {error, details} with a status, never a hang.
#include <memory>
#include <string>

#include "companion/backend.hpp"
#include "companion/settings.hpp"

namespace ardelle::companion {

class RequestRecord;

// The bearer token the desktop program sends in place of a signed-in session.
inline constexpr const char* kNativeSessionMarker = "__hostside_login__";

class CompanionServer {
 public:
  // `backend` (and `record`, when given) must outlive the server.
  CompanionServer(const Settings& settings, Backend& backend, RequestRecord* record = nullptr);
  ~CompanionServer();
  CompanionServer(const CompanionServer&) = delete;
  CompanionServer& operator=(const CompanionServer&) = delete;

  // Binds settings.host and settings.port (0: any free port) and returns the
  // port. Throws std::runtime_error when the address cannot be bound.
  int bind();
  // Serves until stop(); returns false when serving failed.
  bool run();
  // Whether run() is serving. A stop() before that has no effect.
  [[nodiscard]] bool running() const;
  // Callable from any thread.
  void stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Whether the key a client sent is the configured one; takes the same time
// whatever the texts, so the key cannot be guessed byte by byte.
bool apiKeyMatches(const std::string& configured, const std::string& sent);

}  // namespace ardelle::companion
