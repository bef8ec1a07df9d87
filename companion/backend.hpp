#pragma once
// What answers the companion's endpoints: the relay to real services, or the
// scripted model. The server checks the caller and the request's shape, then
// hands it here; a ServiceError becomes the client's {error, details} answer.
#include <functional>
#include <stdexcept>
#include <string>

#include "core/common/json.hpp"

namespace ardelle::companion {

// A failure the client is told about: an HTTP status, a French text for the
// teacher ("error") and a line of details.
class ServiceError : public std::runtime_error {
 public:
  ServiceError(int status, const std::string& error, std::string details = {})
      : std::runtime_error(error), status_(status), details_(std::move(details)) {}
  [[nodiscard]] int status() const { return status_; }
  [[nodiscard]] const std::string& details() const { return details_; }

 private:
  int status_;
  std::string details_;
};

struct Recording {
  std::string bytes;
  std::string fileName;
  std::string contentType;
};

// Writes one event of the conversation stream; false once the client has gone.
using EventWriter = std::function<bool(const Json& event)>;

class Backend {
 public:
  virtual ~Backend() = default;
  // {messages, tools, tool_choice} → a chat-completion answer with choices[0].
  virtual Json complete(const Json& request) = 0;
  // {message, history, vocal} → "status", "token", then "done" or "error" events.
  virtual void stream(const Json& request, const EventWriter& write) = 0;
  // The recording's text.
  virtual std::string transcribe(const Recording& recording) = 0;
};

}  // namespace ardelle::companion
