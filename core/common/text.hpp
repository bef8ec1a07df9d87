#pragma once
// Trimming and letter case, in one place for the whole core.
//
// Two kinds of case handling exist on purpose:
// - ASCII only, for protocol tokens (header names, schemes, host names, file
//   extensions, French day names in labels): bytes above 0x7F never change.
// - Unicode, through ICU, for what people type and what Pronote labels hold:
//   `toLowerCase` lower-cases exactly as the Pronote page's own JavaScript
//   `toLowerCase` does (locale-independent, full mappings, final sigma), so a
//   password with "É" gives the same key as in a browser; `foldCase` and
//   `equalsIgnoringCase` compare names without regard to letter case.
#include <string>
#include <string_view>

namespace ardelle::text {

// The white space of C's isspace in the "C" locale.
inline constexpr std::string_view kWhiteSpace = " \t\r\n\f\v";

// `s` without the leading and trailing characters found in `blanks`.
std::string_view trim(std::string_view s, std::string_view blanks = kWhiteSpace);

char lowerAscii(char c);
std::string lowerAscii(std::string_view s);
bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b);
bool startsWithIgnoringAsciiCase(std::string_view s, std::string_view prefix);

// Whether the bytes are well-formed UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF).
bool isValidUtf8(std::string_view bytes);

// Unicode lower case of UTF-8 text, root locale. Text that is not valid UTF-8
// is not guessed at: only its ASCII letters are lowered, every other byte is
// kept as it is.
std::string toLowerCase(std::string_view utf8);

// Unicode default case folding ("STRASSE" and "straße" fold alike); the same
// fallback as toLowerCase for text that is not UTF-8.
std::string foldCase(std::string_view utf8);
bool equalsIgnoringCase(std::string_view a, std::string_view b);

}  // namespace ardelle::text
