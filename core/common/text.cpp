/*
 * Trims text and handles letter case in two ways: byte by byte for ASCII, and through ICU for
 * Unicode. The Unicode functions first check that the input is well-formed UTF-8 and fall back to
 * the ASCII lowering when it is not, so they return a result for such text too.
 */
#include "core/common/text.hpp"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <cstdint>

namespace ardelle::text {
namespace {

// Only called on valid UTF-8 that fits in an int32_t (see isValidUtf8).
icu::UnicodeString fromUtf8(std::string_view utf8) {
  return icu::UnicodeString::fromUTF8(
      icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
}

std::string toUtf8(const icu::UnicodeString& u) {
  std::string out;
  u.toUTF8String(out);
  return out;
}

}  // namespace

std::string_view trim(std::string_view s, std::string_view blanks) {
  const auto first = s.find_first_not_of(blanks);
  if (first == std::string_view::npos) {
    return {};
  }
  const auto last = s.find_last_not_of(blanks);
  // A first character was found, so a last one exists. For " ab " the positions are 1 and 2,
  // giving a length of 2.
  return s.substr(first, last - first + 1);
}

// Compares against the letter range instead of calling tolower, so the C locale has no influence.
char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lowerAscii(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](char c) { return lowerAscii(c); });
  return out;
}

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  // The sizes are compared first because std::equal reads as many characters from b as a holds.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return lowerAscii(x) == lowerAscii(y);
         });
}

bool startsWithIgnoringAsciiCase(std::string_view s, std::string_view prefix) {
  // The size test keeps a short `s` from being compared; an empty prefix matches everything.
  return s.size() >= prefix.size() && equalsIgnoringAsciiCase(s.substr(0, prefix.size()), prefix);
}

bool isValidUtf8(std::string_view bytes) {
  if (bytes.empty()) {
    return true;
  }
  if (bytes.size() > static_cast<std::size_t>(INT32_MAX)) {
    return false;  // beyond what ICU takes in one piece; never a name or a password
  }
  // Pre-flighting the conversion checks every sequence without writing
  // anything: an ill-formed one is reported as U_INVALID_CHAR_FOUND.
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = 0;
  u_strFromUTF8(nullptr, 0, &length, bytes.data(), static_cast<int32_t>(bytes.size()), &status);
  // With no room for output, valid non-empty text ends in a buffer overflow status, which
  // therefore counts as success here.
  return status == U_BUFFER_OVERFLOW_ERROR || U_SUCCESS(status);
}

std::string toLowerCase(std::string_view utf8) {
  if (!isValidUtf8(utf8)) {
    return lowerAscii(utf8);
  }
  icu::UnicodeString u = fromUtf8(utf8);
  // The root locale keeps language rules out: "I" becomes "i" even on a Turkish system.
  return toUtf8(u.toLower(icu::Locale::getRoot()));
}

std::string foldCase(std::string_view utf8) {
  if (!isValidUtf8(utf8)) {
    return lowerAscii(utf8);
  }
  icu::UnicodeString u = fromUtf8(utf8);
  return toUtf8(u.foldCase(U_FOLD_CASE_DEFAULT));
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  // Folding can change the length of a text, so sizes are not compared beforehand as in the ASCII
  // version.
  return foldCase(a) == foldCase(b);
}

}  // namespace ardelle::text
