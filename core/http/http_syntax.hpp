#pragma once
// The few pieces of HTTP grammar the exchange and the body decoder share.
#include <algorithm>
#include <string>
#include <string_view>

#include "core/common/text.hpp"

namespace ardelle::http {

inline bool isTokenChar(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
    return true;
  }
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// A header name or media-type part: one or more token characters.
inline bool isToken(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), isTokenChar);
}

using text::equalsIgnoringAsciiCase;
using text::lowerAscii;

// Optional white space around header values: spaces and tabs only.
inline std::string_view trimOws(std::string_view v) { return text::trim(v, " \t"); }

}  // namespace ardelle::http
