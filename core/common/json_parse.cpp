#include "core/common/json_parse.hpp"

#include <string>

namespace ardelle {

std::size_t jsonNestingDepth(std::string_view text, std::size_t stopAbove) {
  std::size_t depth = 0;
  std::size_t deepest = 0;
  bool inString = false;
  bool escaped = false;
  for (const char c : text) {
    if (inString) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        inString = false;
      }
      continue;
    }
    switch (c) {
      case '"':
        inString = true;
        break;
      case '[':
      case '{':
        if (++depth > deepest) {
          deepest = depth;
          if (deepest > stopAbove) {
            return deepest;
          }
        }
        break;
      case ']':
      case '}':
        // An unbalanced closer is the parser's to report.
        if (depth > 0) {
          --depth;
        }
        break;
      default:
        break;
    }
  }
  return deepest;
}

Json parseJsonLimited(std::string_view text, const JsonLimits& limits) {
  if (text.size() > limits.maxBytes) {
    throw JsonInputError("JSON text of " + std::to_string(text.size()) +
                         " bytes is larger than the " + std::to_string(limits.maxBytes) +
                         " bytes accepted");
  }
  if (jsonNestingDepth(text, limits.maxDepth) > limits.maxDepth) {
    throw JsonInputError("JSON text nests deeper than " + std::to_string(limits.maxDepth) +
                         " levels");
  }
  try {
    return Json::parse(text.begin(), text.end());
  } catch (const Json::parse_error& e) {
    // The parser's own text quotes what it last read, which may be a secret
    // (a store file holds tokens): only the position is kept.
    throw JsonInputError("not valid JSON text (at byte " + std::to_string(e.byte) + ")");
  }
}

}  // namespace ardelle
