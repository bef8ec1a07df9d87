#pragma once
// One HTTP exchange with no state kept between calls: the body of the
// `raw_fetch` command, also called directly by the Pronote transport.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/common/errors.hpp"
#include "core/common/json.hpp"

namespace ardelle::http {

using HeaderPairs = std::vector<std::pair<std::string, std::string>>;

struct RawRequest {
  std::string url;
  std::optional<std::string> method;             // only exactly "POST" sends a POST
  HeaderPairs headers;                           // appended in order
  std::optional<std::string> body;               // sent whenever given, as UTF-8 bytes
  std::optional<std::uint32_t> maxRedirections;  // nullopt: up to 10; 0: none
};

struct RawHttpResponse {
  int status = 0;
  // Lower-case names, grouped by first appearance, repeated lines kept apart
  // in order; a value with bytes outside visible ASCII and tab reads "".
  HeaderPairs headers;
  std::string body;  // decoded to UTF-8
};

// A failure of the exchange itself (an HTTP error status is not one). The
// text is one line beginning "builder error", "error sending request" or
// "error following redirect".
class ExchangeError : public PlainTextError {
 public:
  using PlainTextError::PlainTextError;
};

// Performs the exchange, blocking the calling thread until the whole body
// has arrived; any number may run at once on different threads. Redirects
// are followed as a browser does (a 301/302/303 becomes a GET without body,
// credentials and cookies stay with their host), except with a limit of 0,
// which hands back the redirect itself. Throws ExchangeError.
RawHttpResponse exchange(const RawRequest& request);

Json toJson(const RawHttpResponse& response);

}  // namespace ardelle::http
