/*
 * Folds UTF-8 text to lower case byte by byte, without using the locale, and compares names
 * through that folding.
 */
#include "core/teacher/text_case.hpp"

namespace ardelle::teacher {

std::string lowerCase(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c >= 'A' && c <= 'Z') {
      out += static_cast<char>(c + 32);
    } else if (c == 0xC3 && i + 1 < s.size()) {
      // U+00C0..U+00DE (except × U+00D7) fold to U+00E0..U+00FE.
      auto n = static_cast<unsigned char>(s[i + 1]);
      out += static_cast<char>(c);
      // É is C3 89 and becomes C3 A9, é. The upper limit 0x9E leaves ß (C3 9F) unchanged.
      out += static_cast<char>((n >= 0x80 && n <= 0x9E && n != 0x97) ? n + 0x20 : n);
      // Skips the second byte, which has already been written.
      ++i;
    } else if (c == 0xC5 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x92) {
      out += "\xC5\x93";  // Œ → œ
      ++i;
    } else if (c == 0xC5 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0xB8) {
      out += "\xC3\xBF";  // Ÿ → ÿ
      ++i;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  return lowerCase(a) == lowerCase(b);
}

}  // namespace ardelle::teacher
