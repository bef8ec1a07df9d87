#include "companion/stream_events.hpp"

#include <stdexcept>

#include "core/common/text.hpp"

namespace ardelle::companion {

std::string dataLine(const Json& event) {
  // ensure_ascii is off: the page decodes UTF-8; invalid bytes are replaced
  // rather than throwing in the middle of a stream.
  return "data: " + event.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n\n";
}

std::vector<std::string> wordPieces(std::string_view text) {
  std::vector<std::string> pieces;
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t j = text.find_first_of(" \n\t", i);
    if (j == std::string_view::npos) {
      pieces.emplace_back(text.substr(i));
      break;
    }
    j = text.find_first_not_of(" \n\t", j);
    if (j == std::string_view::npos) {
      j = text.size();
    }
    pieces.emplace_back(text.substr(i, j - i));
    i = j;
  }
  return pieces;
}

std::vector<std::string> DataLineReader::feed(std::string_view chunk) {
  pending_.append(chunk);
  std::vector<std::string> out;
  std::size_t start = 0;
  for (std::size_t nl = pending_.find('\n'); nl != std::string::npos;
       nl = pending_.find('\n', start)) {
    std::string_view line(pending_.data() + start, nl - start);
    start = nl + 1;
    if (line.substr(0, 5) == "data:") {
      out.emplace_back(text::trim(line.substr(5)));
    }
  }
  pending_.erase(0, start);
  // A peer that never ends its line would otherwise grow this without bound.
  if (pending_.size() > kMaxLineBytes) {
    throw std::length_error("a stream line is longer than " + std::to_string(kMaxLineBytes) +
                            " bytes");
  }
  return out;
}

}  // namespace ardelle::companion
