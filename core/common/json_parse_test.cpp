/*
 * Checks that the JSON reader refuses text that is too deep, too large or malformed, and that its
 * messages give the limit or the position. One helper builds nested text, the other turns a
 * refusal into its message for the tests to search.
 */
#include "core/common/json_parse.hpp"

#include <gtest/gtest.h>

#include <string>

namespace ardelle {
namespace {

std::string nested(std::size_t levels, const std::string& open, const std::string& close) {
  std::string s;
  for (std::size_t i = 0; i < levels; ++i) {
    s += open;
  }
  for (std::size_t i = 0; i < levels; ++i) {
    s += close;
  }
  return s;
}

// An empty result means the text was accepted. An exception of any other type is not caught here
// and fails the test.
std::string refusal(std::string_view text, const JsonLimits& limits = {}) {
  try {
    parseJsonLimited(text, limits);
  } catch (const JsonInputError& e) {
    EXPECT_EQ(e.kind(), "JsonInputError");
    return e.what();
  }
  return {};
}

TEST(JsonParse, HostileNestingIsRefusedBeforeParsing) {
  // About 130 KB of brackets: enough to overflow a thread's stack in any
  // recursive walk of the value.
  for (const auto& text :
       {nested(65000, "[", "]"), nested(40000, "{\"a\":", "}"), std::string(130000, '[')}) {
    EXPECT_NE(refusal(text).find("nests deeper than 256 levels"), std::string::npos);
  }
}

TEST(JsonParse, DepthLimitIsExact) {
  const JsonLimits limits{3, 1024};
  // Array, object, array make three levels, exactly the limit; one more bracket makes four. A bare
  // number has depth 0.
  EXPECT_EQ(parseJsonLimited(R"([{"a":[1]}])", limits), Json::parse(R"([{"a":[1]}])"));
  EXPECT_NE(refusal(R"([{"a":[[1]]}])", limits), "");
  EXPECT_EQ(parseJsonLimited("42", limits), Json(42));
}

TEST(JsonParse, BracketsInsideStringsDoNotCount) {
  const JsonLimits limits{1, 1024};
  // The second and third strings hold escaped quotes and backslashes. An escape read wrongly would
  // end a string early and count its brackets past the limit of 1.
  const std::string text = R"(["[[[[{{{{", "\"[[[[\\", "\\\"{{{"])";
  const Json v = parseJsonLimited(text, limits);
  ASSERT_EQ(v.size(), 3U);
  EXPECT_EQ(v[1], "\"[[[[\\");
}

TEST(JsonParse, OversizedTextIsRefused) {
  const JsonLimits limits{256, 16};
  EXPECT_NE(refusal(R"({"a":"0123456789abcdef"})", limits).find("larger than the 16 bytes"),
            std::string::npos);
  // This text is 14 bytes long, within the 16 allowed.
  EXPECT_EQ(parseJsonLimited(R"({"a":"012345"})", limits)["a"], "012345");
}

TEST(JsonParse, SyntaxErrorsNameThePositionNotTheContent) {
  for (const char* text : {"", "<html>s3cret</html>", R"({"token":"s3cret)", R"({"a":1}})",
                           "]]]s3cret", R"({"token":s3cret})"}) {
    const std::string message = refusal(text);
    EXPECT_NE(message.find("not valid JSON text (at byte"), std::string::npos) << text;
    EXPECT_EQ(message.find("s3cret"), std::string::npos) << text;
  }
}

}  // namespace
}  // namespace ardelle
