#include "core/common/text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ardelle::text {
namespace {

TEST(Trim, CutsOnlyTheGivenBlanksAtBothEnds) {
  EXPECT_EQ(trim(" \t\r\n\f\vab c\v\n "), "ab c");
  EXPECT_EQ(trim("   "), "");
  EXPECT_EQ(trim(""), "");
  EXPECT_EQ(trim("\t a \r\n", " \t"), "a \r\n");
  // A no-break space is not white space here.
  EXPECT_EQ(trim("\xC2\xA0x"), "\xC2\xA0x");
}

TEST(AsciiCase, LeavesEveryByteAbove0x7FAlone) {
  EXPECT_EQ(lowerAscii("Content-TYPE: \xC3\x89t\xC3\xA9"), "content-type: \xC3\x89t\xC3\xA9");
  EXPECT_TRUE(equalsIgnoringAsciiCase("User-Agent", "user-agent"));
  EXPECT_FALSE(equalsIgnoringAsciiCase("User-Agent", "user-agen"));
  EXPECT_FALSE(equalsIgnoringAsciiCase("\xC3\x89", "\xC3\xA9"));
  EXPECT_TRUE(startsWithIgnoringAsciiCase("HTTPS://x", "https://"));
  EXPECT_FALSE(startsWithIgnoringAsciiCase("http", "https://"));
}

// Expected texts were produced by String.prototype.toLowerCase in Node 20.
TEST(ToLowerCase, MatchesTheBrowsersToLowerCase) {
  struct Case {
    const char* input;
    const char* lowered;
  };
  const std::vector<Case> cases = {
      {"MotDePasse\xC3\x89", "motdepasse\xC3\xA9"},
      {"\xC3\x89L\xC3\x88VE \xC5\x92uvre \xC5\xB8", "\xC3\xA9l\xC3\xA8ve \xC5\x93uvre \xC3\xBF"},
      // İ becomes i followed by a combining dot above, not a dotless or plain i.
      {"\xC4\xB0stanbul", "i\xCC\x87stanbul"},
      // Final sigma: ς at the end of a word, σ elsewhere.
      {"\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3 \xCE\xA3\xCE\x91",
       "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82 \xCF\x83\xCE\xB1"},
      {"\xCE\x91\xCE\xA3.", "\xCE\xB1\xCF\x82."},
      {"\xC7\x84"
       "emal",
       "\xC7\x86"
       "emal"},
      {"\xE1\xBA\x9E", "\xC3\x9F"},
      {"", ""},
      // Not UTF-8: ASCII letters only, the stray byte kept.
      {"AB\xFF", "ab\xFF"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(toLowerCase(c.input), c.lowered) << c.input;
  }
}

TEST(FoldCase, MatchesNamesWhateverTheirCase) {
  EXPECT_TRUE(equalsIgnoringCase("\xC3\x89L\xC3\x88VE", "\xC3\xA9l\xC3\xA8ve"));
  EXPECT_TRUE(equalsIgnoringCase("STRASSE",
                                 "Stra\xC3\x9F"
                                 "e"));
  EXPECT_TRUE(
      equalsIgnoringCase("\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3", "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x83"));
  // Accents still count.
  EXPECT_FALSE(equalsIgnoringCase("eleve", "\xC3\xA9l\xC3\xA8ve"));
  EXPECT_EQ(foldCase("3\xC3\xA8me B"), "3\xC3\xA8me b");
}

TEST(Utf8, RefusesIllFormedSequences) {
  struct Case {
    std::string bytes;
    bool valid;
  };
  const std::vector<Case> cases = {
      {"", true},
      {"a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", true},
      {"\xC3", false},              // cut short
      {"\xC0\xAF", false},          // overlong "/"
      {"\xED\xA0\x80", false},      // a surrogate
      {"\xF4\x90\x80\x80", false},  // above U+10FFFF
      {"\x80", false},              // a lone continuation byte
      {std::string("a\0b", 3), true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isValidUtf8(c.bytes), c.valid) << testing::PrintToString(c.bytes);
  }
}

}  // namespace
}  // namespace ardelle::text
