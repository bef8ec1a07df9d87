#pragma once
// Errors that cross the bridge as a structured rejection {kind, message, ...}
// (kinds listed in error_kinds.hpp), and the few whose text alone is the
// rejection. The bridge dispatcher turns any other exception into a kind too.
#include <stdexcept>
#include <string>

#include "core/common/error_kinds.hpp"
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
  // A kind of the catalogue with its fixed message.
  explicit KindedError(const errors::Kind& kind)
      : KindedError(std::string(kind.name), std::string(kind.message)) {}
  // A kind of the catalogue with the error's own message.
  KindedError(const errors::Kind& kind, const std::string& message, Json details = nullptr)
      : KindedError(std::string(kind.name), message, std::move(details)) {}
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

// A failure of the host's own commands (HTTP exchange, store file, windows):
// the page's promise rejects with its text alone, as those commands promise.
class PlainTextError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace ardelle
