#pragma once
// One HTTP exchange with no state kept between calls: the body of the
// `raw_fetch` command, also called directly by the Pronote transport.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/common/errors.hpp"
#include "core/common/json.hpp"

namespace ardelle::http {

using HeaderPairs = std::vector<std::pair<std::string, std::string>>;

// No answer body is held beyond this: a larger one fails the exchange instead
// of exhausting memory.
inline constexpr std::size_t kMaxBodyBytes = std::size_t{64} * 1024 * 1024;

// Set by whoever may abandon an exchange in flight (a closed session).
using CancelFlag = std::shared_ptr<const std::atomic<bool>>;

// Time limits and cancellation of one exchange. `raw_fetch` sets none, as the
// page's own fetch has none; the Pronote transport sets all three.
struct TransferControl {
  std::optional<std::chrono::milliseconds> connectTimeout;  // name resolution, TCP and TLS
  std::optional<std::chrono::milliseconds> stallTimeout;    // no byte sent or received
  CancelFlag cancelled;                                     // checked about once a second
};

struct RawRequest {
  std::string url;
  std::optional<std::string> method;             // only exactly "POST" sends a POST
  HeaderPairs headers;                           // appended in order
  std::optional<std::string> body;               // sent whenever given, as UTF-8 bytes
  std::optional<std::uint32_t> maxRedirections;  // nullopt: up to 10; 0: none
  TransferControl control{};
  std::size_t maxBodyBytes = kMaxBodyBytes;  // per hop, as received
  bool textBody = true;  // false: the body's bytes as they arrived (a file), not decoded
};

struct RawHttpResponse {
  int status = 0;
  // Lower-case names, grouped by first appearance, repeated lines kept apart
  // in order; a value with bytes outside visible ASCII and tab reads "".
  HeaderPairs headers;
  std::string body;  // decoded to UTF-8, unless the request asked for the bytes
};

// A failure of the exchange itself (an HTTP error status is not one). The
// text is one line beginning "builder error", "error sending request" or
// "error following redirect". The cause tells the failures a caller treats
// apart from the others.
class ExchangeError : public PlainTextError {
 public:
  enum class Cause : std::uint8_t { Other, TimedOut, Cancelled, TooLarge };
  explicit ExchangeError(const std::string& text, Cause cause = Cause::Other)
      : PlainTextError(text), cause_(cause) {}
  [[nodiscard]] Cause cause() const { return cause_; }

 private:
  Cause cause_;
};

// Performs the exchange, blocking the calling thread until the whole body
// has arrived; any number may run at once on different threads. Redirects
// are followed as a browser does (a 301/302/303 becomes a GET without body,
// credentials and cookies stay with their host), except with a limit of 0,
// which hands back the redirect itself. A body larger than the request's
// limit, a time-out or a cancellation fails the call. Throws ExchangeError.
RawHttpResponse exchange(const RawRequest& request);

Json toJson(const RawHttpResponse& response);

}  // namespace ardelle::http
