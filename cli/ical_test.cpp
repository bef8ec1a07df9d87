/*
 * These tests run timetableToCalendar and foldLine on small hand-built weeks and read the result
 * back with readCalendar, so most checks look at parsed components and unescaped text instead of
 * raw output. The lesson helper supplies a complete course that each test alters in the one
 * respect it studies. In the parsed calendar, child 0 is the time zone and the events follow in
 * the order of the "classes" array, which is why the tests index from 1.
 */
#include "cli/ical.hpp"

#include <gtest/gtest.h>

#include "cli/calendar_reader.hpp"

namespace ardelle::cli {
namespace {

using testing::readCalendar;
using testing::unescapeText;

Json lesson(const std::string& id, const std::string& start, const std::string& end) {
  return {{"is", "lesson"},       {"id", id},
          {"startDate", start},   {"endDate", end},
          {"canceled", false},    {"subject", {{"id", "s"}, {"name", "Mathématiques"}}},
          {"groupNames", {"4B"}}, {"classrooms", {"Salle 12"}}};
}

// A fixed stamp keeps the output independent of the clock, so DTSTAMP can be compared exactly.
const CalendarOptions kOptions{"pronote.example.fr", "20261216T080000Z"};

TEST(Calendar, OneEventPerCourseInParisTimeWithTheZoneDescribed) {
  Json cancelled = lesson("c2", "15/12/2026 10:00", "15/12/2026 11:00");
  cancelled["canceled"] = true;
  cancelled["status"] = "Cours annulé";
  const Json week = {{"classes",
                      {lesson("c1", "14/12/2026 08:00", "14/12/2026 09:55"),
                       cancelled,
                       {{"is", "detention"},
                        {"id", "d1"},
                        {"startDate", "16/12/2026 13:00"},
                        {"endDate", "16/12/2026 14:00"},
                        {"title", nullptr}}}}};
  const auto cal = readCalendar(timetableToCalendar(week, kOptions));
  // One VTIMEZONE plus the three courses; the cancelled one is still exported, and its STATUS
  // tells it apart.
  ASSERT_EQ(cal.children.size(), 4u);
  EXPECT_EQ(cal.children[0].name, "VTIMEZONE");
  EXPECT_EQ(cal.children[0].value("TZID"), "Europe/Paris");
  EXPECT_EQ(cal.value("VERSION"), "2.0");
  ASSERT_NE(cal.find("PRODID"), nullptr);

  const auto& first = cal.children[1];
  EXPECT_EQ(first.value("DTSTART"), "20261214T080000");
  // The DTSTART value has no trailing Z, so this parameter is what ties 08:00 to Paris.
  EXPECT_EQ(first.find("DTSTART")->params.at("TZID"), "Europe/Paris");
  EXPECT_EQ(first.value("DTEND"), "20261214T095500");
  EXPECT_EQ(first.value("DTSTAMP"), "20261216T080000Z");
  EXPECT_EQ(unescapeText(first.value("SUMMARY")), "Mathématiques (4B)");
  EXPECT_EQ(unescapeText(first.value("LOCATION")), "Salle 12");
  EXPECT_EQ(first.value("STATUS"), "CONFIRMED");

  EXPECT_EQ(cal.children[2].value("STATUS"), "CANCELLED");
  // rfind with position 0 is a prefix test: the status has to open the description, whatever
  // follows it.
  EXPECT_EQ(unescapeText(cal.children[2].value("DESCRIPTION")).rfind("Cours annulé", 0), 0u);
  // The detention's title is null, so the summary comes from a fallback text.
  EXPECT_EQ(unescapeText(cal.children[3].value("SUMMARY")), "Retenue");
}

TEST(Calendar, UidIsStablePerCourseAndDistinctAcrossCourses) {
  const Json a = {{"classes", {lesson("c1", "14/12/2026 08:00", "14/12/2026 09:00")}}};
  Json renamed = a;
  renamed["classes"][0]["classrooms"] = {"Salle 7"};
  // Same id "c1" one week later: the id alone must not decide the UID, or importing the second
  // week would overwrite the first.
  const Json other = {{"classes", {lesson("c1", "21/12/2026 08:00", "21/12/2026 09:00")}}};
  auto uid = [](const Json& t) {
    return readCalendar(timetableToCalendar(t, kOptions)).children[1].value("UID");
  };
  EXPECT_EQ(uid(a), uid(renamed));
  EXPECT_NE(uid(a), uid(other));
  EXPECT_TRUE(uid(a).ends_with("@pronote.example.fr")) << uid(a);
}

TEST(Calendar, TextIsEscapedAndLongLinesFoldedOnCharacterBoundaries) {
  Json item = lesson("c1", "14/12/2026 08:00", "14/12/2026 09:00");
  // The x, e and é run holds 40 + 30 + 18 = 88 octets, more than one physical line can carry, so
  // at least one fold has to fall inside it.
  const std::string notes = "Apporter: règle, compas; \\ calculatrice\nPage 42 " +
                            std::string(40, 'x') + std::string(30, 'e') + "é" + "éééééééé";
  item["notes"] = notes;
  const std::string out = timetableToCalendar({{"classes", {item}}}, kOptions);
  const auto cal = readCalendar(out);  // throws on an over-long or badly folded line
  const std::string description = unescapeText(cal.children[1].value("DESCRIPTION"));
  EXPECT_NE(description.find(notes), std::string::npos) << description;
  // Looks at the still escaped value, since a round trip alone would also pass if escaping and
  // unescaping were wrong in the same way.
  EXPECT_NE(cal.children[1]
                .value("DESCRIPTION")
                .find("r\xC3\xA8gle\\, compas\\; \\\\ calculatrice\\nPage"),
            std::string::npos);
}

TEST(Calendar, FoldKeepsEveryOctetAndSplitsNoCharacter) {
  // The lengths sit around one and two full lines. At 300, a third line filled to 75 octets would
  // end inside the é at offset 222, so the fold has to come earlier.
  for (size_t n : {74u, 75u, 76u, 149u, 150u, 300u}) {
    std::string line = "X:";
    while (line.size() < n) {
      // The two-octet é can step over n: for 76 the line goes from 75 to 77 octets.
      line += (line.size() % 3 == 0) ? "é" : "a";
    }
    const std::string folded = foldLine(line);
    std::string unfolded;
    for (size_t at = 0; at < folded.size();) {
      const size_t end = folded.find("\r\n", at);
      const std::string physical = folded.substr(at, end - at);
      EXPECT_LE(physical.size(), 75u);
      EXPECT_TRUE(testing::validUtf8(physical)) << n;
      // Continuation lines start with one added space, which is dropped here and counts towards
      // their 75 octets.
      unfolded += at == 0 ? physical : physical.substr(1);
      at = end + 2;
    }
    EXPECT_EQ(unfolded, line) << n;
  }
}

TEST(Calendar, UnreadableCourseDateIsAClearError) {
  const Json bad = {{"classes", {lesson("c9", "2026-12-14T08:00", "14/12/2026 09:00")}}};
  try {
    (void)timetableToCalendar(bad, kOptions);
    FAIL() << "accepted";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("c9"), std::string::npos) << e.what();
  }
  // A record with no "classes" member must throw too, not give an empty calendar.
  EXPECT_THROW((void)timetableToCalendar(Json::object(), kOptions), std::runtime_error);
}

}  // namespace
}  // namespace ardelle::cli
