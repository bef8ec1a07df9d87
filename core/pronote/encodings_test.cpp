/*
 * Checks the value encodings against literal texts and dates. Fixed clocks keep the two-digit-year
 * cases independent of the day the tests run. The week-number test uses a fixture that sets the
 * process time zone to Paris and then puts the old one back. The JSON shape checks compare dumped
 * text, so member order counts as well as content.
 */
#include "core/pronote/encodings.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "core/pronote/errors.hpp"
#include "core/pronote/test_fakes.hpp"

namespace ardelle::pronote {
namespace {

using namespace std::chrono;

LocalTime at(int y, unsigned mo, unsigned d, int h = 0, int mi = 0, int s = 0) {
  return local_days{year{y} / month{mo} / day{d}} + hours{h} + minutes{mi} + seconds{s};
}

const testing::FixedClock kClock2025(sys_days{year{2025} / 6 / 1});

TEST(DecodePronoteDate, ReadsTheThreeFormsExactly) {
  EXPECT_EQ(decodePronoteDate("05/03/2025", kClock2025), at(2025, 3, 5));
  EXPECT_EQ(decodePronoteDate("05/03/2025 14:07:09", kClock2025), at(2025, 3, 5, 14, 7, 9));
  EXPECT_EQ(decodePronoteDate("05/03/25 14h30", kClock2025), at(2025, 3, 5, 14, 30));
  // The century of a two-digit year follows the clock.
  const testing::FixedClock clock2199(sys_days{year{2199} / 1 / 1});
  EXPECT_EQ(decodePronoteDate("05/03/25 14h30", clock2199), at(2125, 3, 5, 14, 30));
  // Wrapped in a typed value, as answers send it.
  EXPECT_EQ(decodePronoteDate(Json{{"_T", 7}, {"V", "01/09/2024"}}, kClock2025), at(2024, 9, 1));
}

TEST(DecodePronoteDate, RejectsEverythingElseAsUnreachable) {
  // "31/02/2025" and "05/13/2025 10:00:00" match a pattern and are refused by the calendar check.
  // The others fail the patterns, some by no more than a trailing space or a missing digit.
  for (const char* bad : {"5/3/2025", "05/03/2025 ", "05/03/2025 8:00:00", "2025-03-05",
                          "05/03/25 14:30", "31/02/2025", "", "05/13/2025 10:00:00"}) {
    SCOPED_TRACE(bad);
    try {
      decodePronoteDate(std::string(bad), kClock2025);
      // Reached only when the call returned, which means the bad text was taken as a date.
      ADD_FAILURE() << "accepted";
    } catch (const UnreachableError& e) {
      EXPECT_STREQ(e.what(), "decodePronoteDate");
      EXPECT_EQ(e.kind(), "UnreachableError");
    }
  }
  // Neither null nor a number is a string, so the JSON overload throws before any pattern is
  // tried.
  EXPECT_THROW(decodePronoteDate(Json(), kClock2025), UnreachableError);
  EXPECT_THROW(decodePronoteDate(Json(12), kClock2025), UnreachableError);
}

TEST(EncodeRequestDate, WritesWithoutLeadingZeros) {
  EXPECT_EQ(encodeRequestDate(at(2025, 3, 5, 8)), "5/3/2025 8:0:0");
  EXPECT_EQ(encodeRequestDate(at(2024, 12, 31, 23, 59, 58)), "31/12/2024 23:59:58");
}

TEST(ParseNumberList, ReadsValuesAndRanges) {
  struct Case {
    const char* text;
    std::vector<long long> expected;
  };
  const Case cases[] = {
      {"[1,3..5]", {1, 3, 4, 5}},
      {"  [7]  ", {7}},
      {"[]", {}},
      {"[ ]", {}},
      {"1,2", {}},
      {"", {}},
      {"[-2..0]", {-2, -1, 0}},
      {"[5..3]", {}},
      {"[ 1 , 2 ]", {1, 2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parseNumberList(std::string(c.text)), c.expected);
  }
  EXPECT_EQ(parseNumberList(Json{{"_T", 8}, {"V", "[2..3]"}}), (std::vector<long long>{2, 3}));
  EXPECT_TRUE(parseNumberList(Json()).empty());
  EXPECT_THROW(parseNumberList(std::string("[1,x]")), std::invalid_argument);
  // The upper bound fits in long long, so it is the limit on the span that throws here, before any
  // number is stored.
  EXPECT_THROW(parseNumberList(std::string("[0..99999999999]")), std::invalid_argument);
  EXPECT_EQ(encodeNumberRange(3, 5), "[3..5]");
  EXPECT_EQ(encodeNumberRange(4, 4), "[4]");
}

class WeekNumberInParis : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = std::getenv("TZ");
    // The text behind getenv's pointer may change once setenv runs, so it is copied. nullopt
    // records that TZ was unset, which TearDown restores with unsetenv, not with an empty value.
    saved_ = old ? std::optional<std::string>(old) : std::nullopt;
    setenv("TZ", "Europe/Paris", 1);
    // The C library keeps its own copy of the zone rules, which tzset refreshes from TZ.
    tzset();
  }
  void TearDown() override {
    if (saved_) {
      setenv("TZ", saved_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  std::optional<std::string> saved_;
};

TEST_F(WeekNumberInParis, CountsWallClockDaysAcrossDaylightSaving) {
  // Summer time starts on Sunday 30 March 2025: that week has 167 real hours.
  const LocalTime firstMonday = at(2025, 3, 24);
  EXPECT_EQ(translateToWeekNumber(firstMonday, firstMonday), 1);
  EXPECT_EQ(translateToWeekNumber(at(2025, 3, 30, 23, 59), firstMonday), 1);
  EXPECT_EQ(translateToWeekNumber(at(2025, 3, 31), firstMonday), 2);
  // Noon on the 23rd is half a day early and falls in week 0. Noon on the 16th is 7.5 days early,
  // which floors to -8 and gives week -1.
  EXPECT_EQ(translateToWeekNumber(at(2025, 3, 23, 12), firstMonday), 0);
  EXPECT_EQ(translateToWeekNumber(at(2025, 3, 16, 12), firstMonday), -1);
  // A date read from the wall clock right after the change keeps its local hour.
  const auto instant = sys_days{year{2025} / 3 / 31} - hours{2};  // 00:00 in Paris, summer time
  // The instant is 22:00 UTC on 30 March. With the winter offset of one hour it would read 23:00
  // on the 30th and fall in week 1.
  EXPECT_EQ(toLocalTime(instant), at(2025, 3, 31));
  EXPECT_EQ(fromLocalTime(at(2025, 3, 31)), instant);
  EXPECT_EQ(translateToWeekNumber(toLocalTime(instant), firstMonday), 2);
}

TEST(TypedValues, ShapesAndDualCase) {
  EXPECT_EQ(entityRef("12", 3, "6e A").dump(), R"({"N":"12","G":3,"L":"6e A"})");
  EXPECT_EQ(entityRef("12", 3).dump(), R"({"N":"12","G":3})");
  EXPECT_EQ(typedValue(8, "[1]").dump(), R"({"_T":8,"V":"[1]"})");
  Json o = Json::object();
  setDualCase(o, "numeroSemaine", 4);
  EXPECT_EQ(o.dump(), R"({"numeroSemaine":4,"NumeroSemaine":4})");
}

}  // namespace
}  // namespace ardelle::pronote
