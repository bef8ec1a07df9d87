/*
 * Checks how the readers treat values that do not fit. Table rows are spliced into a {"G":...}
 * text and parsed, so the number types are the ones the JSON parser picks, then read both as 64
 * bits and as int. A second test feeds values without a usable N and expects fallbacks from the
 * lookups and an exception from require().
 */
#include "core/pronote/answer_reader.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>

namespace ardelle::pronote::answers {
namespace {

TEST(AnswerReader, IntegersOutsideTheRangeAreRefusedNotConverted) {
  // The reads below pass -1 as the fallback, so a row expecting -1 means "unreadable", while
  // nullopt means "refused".
  struct Case {
    const char* member;                // the JSON text of member G
    std::optional<std::int64_t> wide;  // read as a 64-bit integer; nullopt: refused
    std::optional<int> narrow;         // read as an int; nullopt: refused
  };
  // 4294967304 is 2^32 + 8: it fits in 64 bits, but a bare cast to int would give a plausible 8,
  // which the range check in intAt() prevents.
  const Case cases[] = {
      {"12", 12, 12},
      {"-3", -3, -3},
      {"7.9", 7, 7},
      {R"("42")", 42, 42},
      {R"("x")", -1, -1},  // not a number: the fallback
      {"true", -1, -1},
      {"null", -1, -1},
      {"{}", -1, -1},
      {"4294967304", 4294967304, std::nullopt},
      {"-4294967304", -4294967304, std::nullopt},
      {"1e300", std::nullopt, std::nullopt},
      {"-1e300", std::nullopt, std::nullopt},
      {"9223372036854775808.0", std::nullopt, std::nullopt},
      {"18446744073709551615", std::nullopt, std::nullopt},
      {R"("99999999999999999999")", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.member);
    const Json object = Json::parse(std::string(R"({"G":)") + c.member + "}");
    if (c.wide) {
      EXPECT_EQ(intAt<std::int64_t>(object, "G", -1), *c.wide);
    } else {
      EXPECT_THROW(intAt<std::int64_t>(object, "G", -1), MalformedAnswerError);
    }
    if (c.narrow) {
      EXPECT_EQ(intAt(object, "G", -1), *c.narrow);
    } else {
      // A try block instead of EXPECT_THROW, so that the kind and the text can be checked as well.
      try {
        intAt(object, "G", -1);
        ADD_FAILURE() << "no error";
      } catch (const MalformedAnswerError& e) {
        EXPECT_EQ(e.kind(), "MalformedAnswerError");
        EXPECT_STREQ(e.what(), "Pronote answer member G is outside the integer range");
      }
    }
  }
}

TEST(AnswerReader, MembersOfAnythingButAnObjectAreAbsent) {
  for (const char* text : {"5", R"("N")", "[1,2]", "null", R"({"N":null})"}) {
    SCOPED_TRACE(text);
    const Json value = Json::parse(text);
    EXPECT_EQ(member(value, "N"), nullptr);
    EXPECT_EQ(textAt(value, "N", "none"), "none");
    EXPECT_EQ(intAt(value, "N", 4), 4);
    EXPECT_TRUE(listOf(value, "N").empty());
    EXPECT_THROW(require(value, "N", "ListeCours"), MalformedAnswerError);
  }
}

}  // namespace
}  // namespace ardelle::pronote::answers
