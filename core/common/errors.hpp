#pragma once
// Errors that cross the bridge as a structured rejection. Anything else thrown
// by a command body becomes a plain-text rejection (its what()).
#include <stdexcept>
#include <string>

#include "core/common/json.hpp"

namespace ardelle {

class RejectableError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
  // The value the page's promise rejects with: {kind, message, ...}.
  [[nodiscard]] virtual Json rejection() const = 0;
};

// A command failure reported as a structured object with a kind the page can
// rebuild into a typed error.
class KindedError : public RejectableError {
 public:
  KindedError(std::string kind, const std::string& message, Json details = nullptr)
      : RejectableError(message), kind_(std::move(kind)), details_(std::move(details)) {}
  [[nodiscard]] const std::string& kind() const { return kind_; }
  [[nodiscard]] Json rejection() const override {
    Json j = {{"kind", kind_}, {"message", what()}};
    if (!details_.is_null()) {
      j["details"] = details_;
    }
    return j;
  }

 private:
  std::string kind_;
  Json details_;
};

// Outside JSON text (an answer, a bridge message, a stored file) that is not
// JSON, or that is larger or nests deeper than the reader accepts. The message
// says which limit was met and where, never what the text holds.
class JsonInputError : public KindedError {
 public:
  explicit JsonInputError(const std::string& message) : KindedError("JsonInputError", message) {}
};

}  // namespace ardelle
