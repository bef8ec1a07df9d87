#pragma once
// One HTTP exchange with no state kept between calls: the body of the
// `raw_fetch` command, also called directly by the Pronote transport.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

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
  HeaderPairs headers;  // lower-case names, grouped by first appearance
  std::string body;     // decoded to UTF-8
};

// A failure of the exchange itself (an HTTP error status is not one). The
// text is one line beginning "builder error", "error sending request" or
// "error following redirect".
class ExchangeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Performs the exchange; throws ExchangeError.
RawHttpResponse exchange(const RawRequest& request);

Json toJson(const RawHttpResponse& response);

}  // namespace ardelle::http
