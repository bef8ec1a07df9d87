#pragma once
// Small text helpers shared by the instance's pages and functions.
#include <algorithm>
#include <cctype>
#include <string>

namespace pronote_sim {

// ASCII letters in lower case (the instance's case rules for names and secrets).
inline std::string lowerCase(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

}  // namespace pronote_sim
