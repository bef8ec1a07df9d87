#include "core/http/text_decoding.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "core/common/json.hpp"
#include "core/http/single_byte_tables.hpp"

namespace ardelle::http {
namespace {

using namespace std::string_literals;

TEST(TextDecoding, BodyFollowsCharsetAndByteOrderMark) {
  struct Case {
    std::optional<std::string> contentType;
    std::string bytes;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"text/html; charset=ISO-8859-1", "caf\xE9", "caf\xC3\xA9"},
      {"text/html;charset=\"latin1\"", "\xE9", "\xC3\xA9"},
      {"text/plain; CHARSET=us-ascii", "\x80", "\xE2\x82\xAC"},  // windows-1252 €
      {"text/plain; charset=windows-1252", "\x81", "\xC2\x81"},  // unassigned → C1 control
      {"text/plain; charset=iso-8859-15", "\xA4", "\xE2\x82\xAC"},
      {"text/plain; charset=koi8-r", "\xC1", "\xD0\xB0"},
      {"text/plain; charset=shift_jis", "\x82\xA0=\x5C", "\xE3\x81\x82=\\"},
      {"text/plain; charset=euc-kr", "\xB0\xA1", "\xEA\xB0\x80"},
      {"text/plain; charset=gb2312", "\xC4\xE3", "\xE4\xBD\xA0"},
      {"text/plain; charset=windows-1252", "\xFF\xFEh\0i\0"s, "hi"},
      {"text/plain; charset=utf-8", "\xFE\xFF\0h\0i"s, "hi"},
      {"text/plain; charset=shift_jis", "\xEF\xBB\xBF\xC3\xA9", "\xC3\xA9"},
      {"text/plain; charset=utf-16be", "\0h\xD8\x3D\xDE\x00"s, "h\xF0\x9F\x98\x80"},
      {"text/plain; charset=utf-16", "h\0"s, "h"},
      {"text/plain; charset=x-no-such-thing", "caf\xC3\xA9", "caf\xC3\xA9"},
      {std::nullopt, "caf\xC3\xA9", "caf\xC3\xA9"},
      // A value that is not a media type, or has bytes beyond ASCII, is ignored.
      {"charset=latin1", "\xE9", "\xEF\xBF\xBD"},
      {"text/plain; charset", "\xE9", "\xEF\xBF\xBD"},
      {"text/plain; charset=\"latin1", "\xE9", "\xEF\xBF\xBD"},
      {"text/plain; charset=latin1; n=\xE9", "\xE9", "\xEF\xBF\xBD"},
      {"text/plain; charset=iso-2022-kr", "anything", "\xEF\xBF\xBD"},
      {"text/plain; charset=x-user-defined", "a\x80", "a\xEF\x9E\x80"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.contentType.value_or("(none)"));
    EXPECT_EQ(decodeBody(c.bytes, c.contentType), c.text);
  }
}

TEST(TextDecoding, MalformedInputBecomesReplacementCharacters) {
  const std::string r = "\xEF\xBF\xBD";
  struct Case {
    std::string encoding;
    std::string bytes;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"UTF-8",
       "a\xFF"
       "b",
       "a" + r + "b"},
      {"UTF-8", "\xE2\x82", r},                      // cut at the end: one
      {"UTF-8", "\xE2\x82x", r + "x"},               // broken by ASCII: one, then the ASCII
      {"UTF-8", "\xF0\x80\x80", r + r + r},          // overlong lead: each byte
      {"UTF-8", "\xED\xA0\x80", r + r + r},          // encoded surrogate
      {"UTF-8", "\xF4\x90\x80\x80", r + r + r + r},  // beyond U+10FFFF
      {"UTF-16LE", "\x00\xD8x\0"s, r + "x"},         // lone lead surrogate
      {"UTF-16LE", "\x00\xDC"s, r},                  // lone trail surrogate
      {"UTF-16LE", "a\0b"s, "a" + r},                // odd length
      {"Shift_JIS", "\x82", r},                      // lead byte at the end
      {"Shift_JIS",
       "a\xFF"
       "b",
       "a" + r + "b"},
      {"windows-1253", "\xAA", r},  // unassigned outside 0x80..0x9F
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.encoding + " case " + std::to_string(&c - cases.data()));
    EXPECT_EQ(decodeText(c.bytes, c.encoding), c.text);
  }
}

TEST(TextDecoding, LabelsResolveLikeBrowsers) {
  EXPECT_EQ(encodingForLabel(" LATIN1\t"), "windows-1252");
  EXPECT_EQ(encodingForLabel("ascii"), "windows-1252");
  EXPECT_EQ(encodingForLabel("iso-8859-9"), "windows-1254");
  EXPECT_EQ(encodingForLabel("utf-16"), "UTF-16LE");
  EXPECT_EQ(encodingForLabel("x-sjis"), "Shift_JIS");
  EXPECT_EQ(encodingForLabel("hz-gb-2312"), "replacement");
  EXPECT_EQ(encodingForLabel("utf-7"), std::nullopt);
  EXPECT_EQ(encodingForLabel(""), std::nullopt);
}

// Every single-byte encoding decodes each byte as a browser does: the fixture
// holds, per encoding, what WebKit's TextDecoder gives for the bytes
// 0x80..0xFF (ISO-8859-16, which it lacks, from iconv), as written by
// scripts/single_byte_tables.py together with the tables.
TEST(TextDecoding, SingleByteEncodingsDecodeEveryByteLikeBrowsers) {
  std::ifstream in(ARDELLE_HTTP_TESTDATA "/single_byte_decodings.json");
  ASSERT_TRUE(in) << "missing fixture";
  const Json expected = Json::parse(in);

  std::set<std::string> tableNames;
  for (const auto& t : singleByteTables()) {
    tableNames.emplace(t.name);
  }
  std::set<std::string> fixtureNames;
  for (const auto& [name, codePoints] : expected.items()) {
    fixtureNames.insert(name);
  }
  EXPECT_EQ(tableNames, fixtureNames);

  std::string allBytes;
  for (int b = 0; b < 256; ++b) {
    allBytes.push_back(static_cast<char>(b));
  }
  for (const auto& [name, codePoints] : expected.items()) {
    SCOPED_TRACE(name);
    ASSERT_EQ(codePoints.size(), 128u);
    ASSERT_EQ(encodingForLabel(name), name);
    const std::string text = decodeText(allBytes, name);
    std::string want = allBytes.substr(0, 128);  // ASCII everywhere
    for (const auto& cp : codePoints) {
      // The fixture holds code points of the basic plane; encode them as UTF-8.
      const auto c = cp.get<std::uint32_t>();
      if (c < 0x80) {
        want.push_back(static_cast<char>(c));
      } else if (c < 0x800) {
        want.push_back(static_cast<char>(0xC0 | (c >> 6)));
        want.push_back(static_cast<char>(0x80 | (c & 0x3F)));
      } else {
        want.push_back(static_cast<char>(0xE0 | (c >> 12)));
        want.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        want.push_back(static_cast<char>(0x80 | (c & 0x3F)));
      }
    }
    EXPECT_EQ(text, want);
  }
}

}  // namespace
}  // namespace ardelle::http
