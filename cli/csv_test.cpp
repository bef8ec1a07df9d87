/*
 * Checks the CSV export from the inside out: single fields, then the average of one assignment,
 * then whole pages compared byte for byte. The expected page text includes CRLF endings and
 * quoting, so a change to csvField, classAverage or the headings also shows up there.
 */
#include "cli/csv.hpp"

#include <gtest/gtest.h>

namespace ardelle::cli {
namespace {

TEST(Csv, FieldsAreQuotedOnlyWhenTheyMustBe) {
  const std::pair<const char*, const char*> cases[] = {
      {"Durand Léa", "Durand Léa"},
      {"Martin, Jean", "\"Martin, Jean\""},
      {"Jean \"Jojo\" Petit", "\"Jean \"\"Jojo\"\" Petit\""},
      {"deux\nlignes", "\"deux\nlignes\""},
      {"", ""},
      // Text that a spreadsheet would run as a formula is kept as text.
      {"=HYPERLINK(\"http://x\",\"clic\")", "\"'=HYPERLINK(\"\"http://x\"\",\"\"clic\"\")\""},
      {"+33 6", "'+33 6"},
      {"@SUM(A1)", "'@SUM(A1)"},
      {"-A1+B1", "'-A1+B1"},
      {"-", "-"},
      {"-2,5", "\"-2,5\""},
  };
  for (const auto& [in, out] : cases) {
    EXPECT_EQ(csvField(in), out) << in;
  }
}

TEST(Csv, ClassAverageCountsOnlyNumbersAndRoundsAsTheScreen) {
  auto avg = [](std::initializer_list<const char*> values) {
    Json grades = Json::array();
    for (const char* v : values) {
      grades.push_back({{"value", v}});
    }
    return classAverage(grades);
  };
  EXPECT_EQ(avg({"12,5", "13"}), "12.8");
  // 12.25 is exact in binary, so this is a true tie: times 10 it is 122.5, which std::round takes
  // to 123.
  EXPECT_EQ(avg({"12,25", "12,25"}), "12.3");  // half up, not to even
  EXPECT_EQ(avg({"Abs", "N.Not", "15", ""}), "15.0");
  EXPECT_EQ(avg({"Abs", "Disp"}), "-");
  EXPECT_EQ(avg({}), "-");
  // strtod alone would read this as 1000, and the next one as 12.5 by stopping at the second
  // comma; the pattern refuses both first.
  EXPECT_FALSE(gradeNumber("1e3"));
  EXPECT_FALSE(gradeNumber("12,5,1"));
}

TEST(Csv, StudentsInRowsAssignmentsInColumnsAverageLast) {
  const Json page = {
      {"assignments",
       {{{"name", "Contrôle, chap. 1"},
         {"date", "02/12/2026"},
         {"scale", "20"},
         {"coefficient", "2"},
         {"grades",
          {{{"studentId", "e1"}, {"value", "15,5"}}, {{"studentId", "e2"}, {"value", "Abs"}}}}},
        {{"name", ""},
         {"date", "09/12/2026"},
         {"scale", "10"},
         {"coefficient", "1"},
         {"grades", {{{"studentId", "e2"}, {"value", "7"}}}}}}},
      {"students",
       {{{"id", "e1"}, {"name", "O'Neil, \"Sam\""}}, {{"id", "e2"}, {"name", "Bénard Zoé"}}}}};
  // e1 has no grade in the second assignment, hence the trailing comma on that row. The first
  // average is 15.5 because "Abs" is left out, and it needs no quotes since averages use a point.
  EXPECT_EQ(gradePageToCsv(page),
            "Élève,\"Contrôle, chap. 1 (02/12/2026) /20 (x2)\",— (09/12/2026) /10 (x1)\r\n"
            "\"O'Neil, \"\"Sam\"\"\",\"15,5\",\r\n"
            "Bénard Zoé,Abs,7\r\n"
            "Moyenne de classe,15.5,7.0\r\n");
  // Empty lists still give the heading and average rows, each with its label only.
  EXPECT_EQ(gradePageToCsv({{"assignments", Json::array()}, {"students", Json::array()}}),
            "Élève\r\nMoyenne de classe\r\n");
  EXPECT_THROW((void)gradePageToCsv(Json::array()), std::runtime_error);
}

}  // namespace
}  // namespace ardelle::cli
