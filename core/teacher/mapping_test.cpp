// Reading Pronote's answers into records: defaults, required members and the
// rules that decide a value (kinds, end times, flags, label dates).
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "core/pronote/answer_reader.hpp"
#include "core/pronote/errors.hpp"
#include "core/teacher/attendance.hpp"
#include "core/teacher/discussions.hpp"
#include "core/teacher/fake_pronote_server.hpp"
#include "core/teacher/gradebook.hpp"
#include "core/teacher/lesson_book.hpp"
#include "core/teacher/requests.hpp"
#include "core/teacher/timetable.hpp"

namespace ardelle::teacher {

// The answer readers, used throughout the mappers.
using namespace pronote::answers;
namespace {

using testing::wallClock;

// The static server and session are made on the first call and live until the program ends. Every
// context built here therefore shares one session, and none outlives it.
AnswerContext context() {
  static auto server = std::make_shared<testing::FakePronoteServer>();
  static auto session = testing::fakeSession(server);
  return answerContext(*session);
}

// Builds a minimal timetable element. The start is 13 January 2025 at 08:00 whatever the place, so
// courses made here share a start time and differ by block. A test that needs another day has to
// overwrite DateDuCours.
Json course(const std::string& id, int place, int duree, bool cancelled = false) {
  return {{"N", id},
          {"place", place},
          {"duree", duree},
          {"estAnnule", cancelled},
          {"DateDuCours", {{"_T", 7}, {"V", "13/01/2025 08:00:00"}}}};
}

// One element of each kind, listed out of order: the lesson of the 14th comes first, then the
// activity and the detention of the 13th. The expected indexes below rely on the mapping sorting
// them by start.
TEST(TimetableMapping, KindsMembersAndOrder) {
  const Json data = {
      {"avecCoursAnnule", false},
      {"ListeCours",
       {{{"N", "L1"},
         {"G", 0},
         {"place", 12},
         {"duree", 2},
         {"DateDuCours", {{"_T", 7}, {"V", "14/01/2025 10:00:00"}}},
         {"Statut", "Prof. absent"},
         {"AvecCdT", true},
         {"cahierDeTextes", {{"V", {{"N", "CDT9"}, {"estDevoir", true}}}}},
         {"listeVisios", {{"V", {{{"url", "https://visio"}}}}}},
         {"ListeContenus",
          {{"V",
            {{{"G", 16}, {"N", "S1"}, {"L", "MATHS"}, {"estServiceGroupe", true}},
             {{"G", 3}, {"L", "M. Martin"}},
             {{"G", 1}, {"L", "4A"}},
             {{"G", 2}, {"L", "4A-G1"}},
             {{"G", 17}, {"L", "B12"}}}}}}},
        {{"N", "A1"},
         {"estSortiePedagogique", true},
         {"motif", "Musée"},
         {"place", 0},
         {"duree", 1},
         {"DateDuCours", {{"_T", 7}, {"V", "13/01/2025 08:00:00"}}},
         {"DateDuCoursFin", {{"_T", 7}, {"V", "13/01/2025 17:30:00"}}}},
        {{"N", "R1"},
         {"estRetenue", nullptr},
         {"place", 1},
         {"duree", 1},
         {"DateDuCours", {{"_T", 7}, {"V", "13/01/2025 09:00:00"}}},
         {"ListeContenus",
          {{"V", {{{"estHoraire", true}, {"L", "Retenue"}}, {{"G", 34}, {"L", "CPE"}}}}}}}}}};
  const Timetable t = timetableFrom(data, context());
  EXPECT_FALSE(t.withCanceledClasses);
  ASSERT_EQ(t.classes.size(), 3u);
  EXPECT_EQ(t.classes[0].is, "activity");  // sorted by start
  // The activity brings its own DateDuCoursFin, so 17:30 is taken from it and not computed from
  // place 0 and duration 1.
  EXPECT_EQ(t.classes[0].endDate, wallClock(2025, 1, 13, 17, 30));
  // estRetenue is null in the data: having the key is enough to make a detention, whatever its
  // value.
  EXPECT_EQ(t.classes[1].is, "detention");
  // The title comes from the content entry marked estHoraire, which has no G, and the name below
  // from the entry with G 34.
  EXPECT_EQ(t.classes[1].title, "Retenue");
  EXPECT_EQ(t.classes[1].personalNames, std::vector<std::string>{"CPE"});
  const TimetableItem& l = t.classes[2];
  EXPECT_EQ(l.is, "lesson");
  // Entries with G 1 and G 2 both end up in the group names, in the order of the answer.
  EXPECT_EQ(l.groupNames, (std::vector<std::string>{"4A", "4A-G1"}));
  EXPECT_EQ(l.subject->name, "MATHS");
  EXPECT_TRUE(l.subject->inGroups);
  EXPECT_TRUE(l.test);
  EXPECT_EQ(l.lessonResourceID, "CDT9");
  EXPECT_EQ(l.status, "Prof. absent");
  // Block 12 is block 2 of its day; two blocks end with the 4th end time.
  EXPECT_EQ(l.endDate, wallClock(2025, 1, 14, 12, 0));
  // This is not the ISO week, which would be 3 for 14 January 2025. The number depends on the
  // calendar held by the context.
  EXPECT_EQ(l.weekNumber, 20);
}

TEST(TimetableMapping, EndTimeOfACourseRunningPastTheDay) {
  // Last block of the day, two blocks long: index 10 wraps to 10 % 9 = 1.
  EXPECT_EQ(computedEndDate(wallClock(2025, 1, 13, 17), 9, 2, context().endings, 10),
            wallClock(2025, 1, 13, 10, 0));
  // With a single end time the index 3 + 4 - 1 = 6 must still land on it, as 6 % 1 = 0. The text
  // "9h55" gives the time, and the start gives the day.
  EXPECT_EQ(computedEndDate(wallClock(2025, 1, 13, 8), 3, 4, {"9h55"}, 10),
            wallClock(2025, 1, 13, 9, 55));
  // An empty list has no end time to pick and would make the modulus zero, so a mapping error is
  // expected instead.
  EXPECT_THROW(computedEndDate(wallClock(2025, 1, 13, 8), 0, 1, {}, 10), MalformedAnswerError);
}

// Two failures with different error types: a start that is absent, and a start that is there but
// cannot be read as a date. Code that catches one does not catch the other by accident.
TEST(TimetableMapping, MissingStartIsAClearError) {
  Json c = course("X", 0, 1);
  c.erase("DateDuCours");
  EXPECT_THROW(timetableItemFrom(c, context()), MalformedAnswerError);
  Json bad = course("X", 0, 1);
  bad["DateDuCours"] = "5/3/2025";
  EXPECT_THROW(timetableItemFrom(bad, context()), pronote::UnreachableError);
}

// Converting an out-of-range double such as 1e300 to an integer is undefined in C++, so the
// readers have to check the range first. Each refused input must end in MalformedAnswerError, not
// in an exception of the JSON library.
TEST(AnswerMapping, HostileMembersGiveAKindNeverALibraryError) {
  Json farPlace = course("X", 0, 1);
  farPlace["place"] = 1e300;
  Json longCourse = course("X", 0, 1);
  longCourse["duree"] = 4294967297LL;  // 1 once wrapped to 32 bits
  // The service carries a subject on purpose. A missing Matiere raises the same
  // MalformedAnswerError, which would let the coefficient cases pass without reading the
  // coefficient.
  auto card = [](const Json& coefficient) {
    return Json{{"ListeServices",
                 {{"V", {{{"Matiere", {{"V", {{"N", "M1"}}}}}, {"Coefficient", coefficient}}}}}}};
  };
  const std::vector<std::function<void()>> refused = {
      [&] { timetableItemFrom(farPlace, context()); },
      [&] { timetableItemFrom(longCourse, context()); },
      [&] {
        reportCardFrom(card({{"V", 1e300}}));
      },
      [&] {
        // Twenty nines exceed even an unsigned 64-bit integer, so this covers overflow while
        // parsing text, where the case above covers a JSON number.
        reportCardFrom(card({{"V", "99999999999999999999"}}));
      },
      [] {
        attendanceSheetFrom({{"PlaceSaisieDebut", 1e300}});
      },
      [] {
        // The negative side of the range, on a member inside a list element.
        gradePageFrom({{"listeClasses", {{{"N", "C"}, {"G", -1e300}}}}});
      },
  };
  for (size_t i = 0; i < refused.size(); ++i) {
    // The cases have no names, so the trace adds the index of the failing one to the message.
    SCOPED_TRACE(i);
    EXPECT_THROW(refused[i](), MalformedAnswerError);
  }
  // Members of an unexpected type read as absent.
  EXPECT_NO_THROW(timetableFrom({{"ListeCours", 5}}, context()));
  // Three wrong shapes at once: a number for an object, a number inside a list wrapper, and a text
  // for a list.
  EXPECT_NO_THROW(
      gradePageFrom({{"service", 7}, {"listeDevoirs", {{"V", 3}}}, {"listeEleves", "x"}}));
  EXPECT_NO_THROW(lessonBookPageFrom({{"listeCahiersDeTexte", "x"}, {"CoursSuivant", 3}}));
  EXPECT_NO_THROW(attendanceSheetFrom({{"ListeColonnes", 5}, {"listeEleves", {{"V", 1}}}}));
}

// Runs both steps a caller goes through: mapping, then parseTimetable, which edits the timetable
// in place. It returns the ids that remain, in order. Courses with equal starts are expected to
// keep their input order, as C1 and C2 do below.
std::vector<std::string> keptAfterParse(std::vector<Json> courses, bool withCancelled) {
  Json data = {{"ListeCours", courses}};
  Timetable t = timetableFrom(data, context());
  parseTimetable(t, 10, withCancelled);
  std::vector<std::string> ids;
  for (const auto& i : t.classes) {
    ids.push_back(i.id);
  }
  return ids;
}

// A cancelled lesson goes when something not cancelled overlaps it. The overlap may be partial:
// the activity fills blocks 2 and 3 and removes a lesson at block 3, and a one-block replacement
// removes a cancelled lesson of two blocks. Two cancelled lessons do not remove each other.
TEST(ParseTimetable, SuperposedCancelledLessons) {
  Json activity = course("ACT", 2, 2);
  activity["estSortiePedagogique"] = true;
  Json nextWeek = course("NW", 2, 1, false);
  // Exactly one week later, at the same block 2. Comparing blocks within the day alone would
  // wrongly find an overlap with C.
  nextWeek["DateDuCours"] = {{"_T", 7}, {"V", "20/01/2025 08:00:00"}};
  struct Case {
    const char* name;
    std::vector<Json> courses;
    bool withCancelled;
    std::vector<std::string> kept;
  };
  const std::vector<Case> cases = {
      {"cancelled under a replacement goes",
       {course("C", 2, 2, true), course("R", 2, 2)},
       true,
       {"R"}},
      {"replacement first, cancelled after",
       {course("R", 2, 1), course("C", 2, 2, true)},
       true,
       {"R"}},
      {"two cancelled stay",
       {course("C1", 2, 1, true), course("C2", 2, 1, true)},
       true,
       {"C1", "C2"}},
      {"a cancelled lesson alone stays", {course("C", 2, 1, true)}, true, {"C"}},
      {"an activity replaces too", {course("C", 3, 1, true), activity}, true, {"ACT"}},
      {"other weeks do not overlap", {course("C", 2, 1, true), nextWeek}, true, {"C", "NW"}},
      {"without cancelled classes every cancelled one goes",
       {course("C", 2, 1, true), course("K", 5, 1)},
       false,
       {"K"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(keptAfterParse(c.courses, c.withCancelled), c.kept) << c.name;
  }
}

// Mixes wrapped values {_T, V} with plain ones, as in the two notes, and leaves out members that
// have a default. Both forms must map alike.
TEST(GradePageMapping, UnwrapsDefaultsAndArrival) {
  const Json data = {
      {"service",
       {{"_T", 24},
        {"V",
         {{"N", "SV1"},
          {"L", "MATHS 4A"},
          {"matiere", {{"_T", 24}, {"V", {{"N", "M1"}, {"L", "MATHS"}, {"couleur", "#f00"}}}}},
          {"listePeriodes", {{"V", {{{"arrondiEleve", {{"_T", 1}, {"V", "0.5"}}}}}}}}}}}},
      {"listeEleves",
       {{"_T", 24},
        {"V",
         {{{"N", "E1"},
           {"L", "Alice"},
           {"classe",
            {{"_T", 24},
             {"V", {{"L", "4A"}, {"datesDebut", {{"_T", 24}, {"V", {"10/01/2025"}}}}}}}}},
          {{"N", "E2"}, {"L", "Bob"}, {"P", 2}}}}}},
      {"listeDevoirs",
       {{"V",
         {{{"N", "D1"},
           {"date", {{"_T", 7}, {"V", "08/01/2025"}}},
           {"listeClasses",
            {{"V",
              {{{"listePeriodes", {{"V", {{{"L", "Trimestre 2"}}, {{"L", "Trimestre 2"}}}}}}},
               {{"listePeriodes", {{"V", {{{"L", "Semestre 1"}}}}}}}}}}},
           {"listeEleves",
            {{"V",
              {{{"N", "E1"}, {"L", "Alice"}, {"Note", {{"_T", 10}, {"V", "Abs"}}}},
               {{"N", "E2"}, {"L", "Bob"}, {"Note", "15,5"}}}}}}}}}}}};
  const Json page = Json(gradePageFrom(data));
  EXPECT_EQ(page["service"]["subject"]["color"], "#f00");
  // The service gives no coefficient, so the text "1" stands in. The scales of "20" below are
  // defaults in the same way.
  EXPECT_EQ(page["service"]["coefficient"], "1");
  EXPECT_EQ(page["defaultScale"], "20");
  // Only arrondiEleve is given, so the student rounding is 0.5 and the class rounding falls back
  // to "1".
  EXPECT_EQ(page["roundingSettings"], (Json{{"student", "0.5"}, {"class", "1"}}));
  const Json& a = page["assignments"][0];
  EXPECT_EQ(a["scale"], "20");
  // The assignment's two classes list three periods in total. The repeated "Trimestre 2" is kept
  // once, in order of first appearance.
  EXPECT_EQ(a["periodNames"], (Json{"Trimestre 2", "Semestre 1"}));
  EXPECT_EQ(a["grades"][0]["value"], "Abs");
  EXPECT_TRUE(a["grades"][0]["notInClass"]);  // arrived 10/01, assignment 08/01
  // Bob has no arrival date, so nothing marks him as outside the class on the day of the
  // assignment.
  EXPECT_FALSE(a["grades"][1]["notInClass"]);
  // Alice has no "P" member and gets position 0, while Bob's 2 is read from his.
  EXPECT_EQ(page["students"][0]["position"], 0);
  EXPECT_EQ(page["students"][0]["className"], "4A");
  EXPECT_EQ(page["students"][1]["position"], 2);
}

TEST(ReportCardMapping, AveragesGraphAndTeachers) {
  const Json data = {{"graphe", "a\\nb\\nc"},
                     {"ListeServices",
                      {{"V",
                        {{{"Matiere", {{"V", {{"N", "M1"}, {"L", "MATHS"}}}}},
                          {"Coefficient", {{"V", "2"}}},
                          {"MoyenneEleve", {{"V", "12,5"}}},
                          {"MoyenneClasse", {{"V", "Abs"}}},
                          {"ListeElements",
                           {{"V",
                             {{{"ListeProfesseurs", {{"V", {{{"N", "T1"}, {"L", "A"}}}}}}},
                              {{"ListeProfesseurs", {{"V", {{{"N", "T2"}, {"L", "B"}}}}}}}}}}},
                          {"ListeProfesseurs", {{"V", {{{"N", "T9"}, {"L", "Z"}}}}}}}}}}}};
  const ReportCard r = reportCardFrom(data);
  // In the source, "\\n" is a backslash followed by the letter n, not a line break. Only the first
  // such pair is removed, so the second one stays in the expected text.
  EXPECT_EQ(r.graph, "ab\\nc");
  ASSERT_EQ(r.subjects.size(), 1u);
  // The decimal comma of "12,5" has to be read as a decimal point.
  EXPECT_DOUBLE_EQ(r.subjects[0].student, 12.5);
  // A mark that is a text such as "Abs", or is absent like the maximum below, becomes NaN. NaN is
  // not equal to itself, so isnan is needed here and not an equality check.
  EXPECT_TRUE(std::isnan(r.subjects[0].classOverall));
  EXPECT_TRUE(std::isnan(r.subjects[0].max));
  EXPECT_EQ(r.subjects[0].coef, 2);
  // The teachers are gathered from the two ListeElements entries. T9, listed on the service
  // itself, is not added to them.
  ASSERT_EQ(r.subjects[0].teachers.size(), 2u);
  EXPECT_EQ(r.subjects[0].teachers[1].name, "B");
  // A service without Matiere is refused as a whole and not mapped with an empty subject.
  EXPECT_THROW(reportCardFrom({{"ListeServices", {{"V", {{{"Coefficient", 1}}}}}}}),
               MalformedAnswerError);
}

// The three contents hold a wrapped description, a plain one and none. The three homework entries
// cover each source of the audience flag, down to an empty object.
TEST(LessonBookMapping, DescriptionsAndHomeworkAudience) {
  const Json entry = {{"N", "E1"},
                      {"listeContenus",
                       {{"V",
                         {{{"descriptif", {{"_T", 21}, {"V", "<p>x</p>"}}}},
                          {{"descriptif", "plain"}},
                          {{"N", "C3"}}}}}},
                      {"ListeTravailAFaire",
                       {{"V",
                         {{{"estPourTous", false}},
                          {{"pourTousLesEleves", true}, {"estPourTous", false}},
                          Json::object()}}}}};
  const Json e = lessonBookEntryFrom(entry);
  EXPECT_EQ(e["contents"][0]["description"], "<p>x</p>");
  EXPECT_EQ(e["contents"][1]["description"], "plain");
  EXPECT_EQ(e["contents"][2]["description"], "");
  // The third content has no category, so its id is the text "0", while the missing educational
  // path below is the number -1.
  EXPECT_EQ(e["contents"][2]["category"]["id"], "0");
  EXPECT_EQ(e["contents"][2]["educationalPath"], -1);
  EXPECT_EQ(e["homework"][0]["forAllStudents"], false);
  // Both members are present and disagree: pourTousLesEleves wins over estPourTous. With neither,
  // as in the next entry, the homework is for everyone.
  EXPECT_EQ(e["homework"][1]["forAllStudents"], true);
  EXPECT_EQ(e["homework"][2]["forAllStudents"], true);
}

TEST(LessonBookMapping, SaveReport) {
  struct Case {
    Json response;
    std::optional<std::string> content, homework;
  };
  // The report may sit inside data or at the top level, its homework key may be "taf" or "TAF",
  // and its members may be wrapped in V or not. Without a report both ids are empty, and that is
  // not an error.
  const std::vector<Case> cases = {
      {{{"data", {{"RapportSaisie", {{"taf", {{"V", {{"N", "H1"}}}}}}}}}}, std::nullopt, "H1"},
      {{{"RapportSaisie", {{"contenu", {{"N", "C1"}}}, {"TAF", {{"N", "H2"}}}}}}, "C1", "H2"},
      {{{"data", Json::object()}}, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    // The second case has no data member, so a null Json is passed and the report must be found in
    // the whole response.
    const auto r = lessonBookSaveResultFrom(c.response, c.response.value("data", Json()));
    EXPECT_EQ(r.contentId, c.content);
    EXPECT_EQ(r.homeworkId, c.homework);
  }
}

// Column ids held by the students refer to the sheet's column list, so a flag depends on the label
// of the column found there. Three columns share G 45 and differ only by label.
TEST(AttendanceMapping, FlagsFromTheFirstMatchingColumn) {
  const Json data = {
      {"PlaceSaisieDebut", 12},
      {"ListeColonnes",
       {{"V",
         {{{"N", "O1"}, {"G", 45}, {"L", "Leçon non apprise"}},
          {{"N", "O2"}, {"G", 45}, {"L", "Leçon non sue"}},
          {{"N", "O3"}, {"G", 45}, {"L", "Carte oubliée"}, {"A", false}}}}}},
      {"listeEleves",
       {{"V",
         {{{"N", "E1"}, {"listeColonnes", {{"V", {{{"N", "O1"}}, {{"G", 13}}}}}}},
          {{"N", "E2"}, {"listeColonnes", {{"V", {{{"N", "O2"}}, {{"N", "O3"}}}}}}},
          {{"N", "E3"},
           {"ListeAbsences",
            {{"V", {{{"N", "A1"}, {"G", 14}, {"placeDebut", 12}, {"dureeRetard", 10}}}}}}}}}}}};
  const Json sheet = attendanceSheetFrom(data);
  EXPECT_TRUE(sheet["students"][0]["flags"]["leconNonApprise"]);
  // This flag needs no column id: the student's entry with G 13 sets it directly.
  EXPECT_TRUE(sheet["students"][0]["flags"]["absence"]);
  EXPECT_FALSE(sheet["students"][1]["flags"]["leconNonApprise"]);  // only the later column
  EXPECT_TRUE(sheet["students"][1]["flags"]["defautsCarnet"]);     // "carte" when no "carnet"
  // Of three students only E1 counts as absent, so 3 - 1 = 2. E3 has a G 14 event with ten minutes
  // of lateness and still counts as present.
  EXPECT_EQ(sheet["presentCount"], 2);
  EXPECT_EQ(sheet["totalCount"], 3);
  EXPECT_EQ(sheet["students"][2]["events"][0]["placeDebut"], 12);
  EXPECT_EQ(sheet["students"][2]["events"][0]["retardMinutes"], 10);
  // The answer gives no default lateness, so the sheet falls back to 5 minutes.
  EXPECT_EQ(sheet["saveMetadata"]["defaultRetardMinutes"], 5);
  // Column O3 has "A" set to false. It stays in the list, marked inactive, and the check on E2's
  // flags shows that it still sets one.
  EXPECT_EQ(sheet["saveMetadata"]["columns"][2]["active"], false);
  // A null answer gives an empty sheet and no exception.
  EXPECT_EQ(attendanceSheetFrom(Json())["totalCount"], 0);
}

TEST(AttendanceMapping, StudentListUnderEitherSpelling) {
  const Json one = {{"V", {{{"N", "E1"}, {"L", "ANDRÉ Aurélien"}}}}};
  const Json two = {{"V", {{{"N", "E2"}, {"L", "BLANC Léa"}}}}};
  struct Case {
    Json data;
    std::vector<std::string> ids;
  };
  // With both spellings present the lower-case list wins, and the two are not merged. A null
  // lower-case list counts as absent and lets the other one through. With neither, the sheet is
  // empty.
  const std::vector<Case> cases = {
      {{{"listeEleves", one}}, {"E1"}},
      {{{"ListeEleves", one}}, {"E1"}},
      {{{"listeEleves", one}, {"ListeEleves", two}}, {"E1"}},
      {{{"listeEleves", nullptr}, {"ListeEleves", two}}, {"E2"}},
      {{{"PlaceSaisieDebut", 3}}, {}},
  };
  for (const auto& c : cases) {
    const Json sheet = attendanceSheetFrom(c.data);
    std::vector<std::string> ids;
    for (const auto& st : sheet["students"]) {
      ids.push_back(st["id"]);
    }
    EXPECT_EQ(ids, c.ids) << c.data.dump();
    // The total must match the listed students, so a count taken from the other spelling would
    // show up here.
    EXPECT_EQ(sheet["totalCount"], c.ids.size()) << c.data.dump();
  }
}

// The current time is passed in, so the results do not depend on the day the test runs. A label
// with only a time uses today, and one with only a date gives midnight.
TEST(LabelDates, ReadAgainstAFrozenToday) {
  const DateTime now = wallClock(2025, 1, 15, 11, 0);  // a Wednesday
  struct Case {
    const char* label;
    DateTime expected;
  };
  // A weekday name picks a day of the current week, before or after today: from Wednesday the
  // 15th, "lundi" goes back to the 13th and "Vendredi" forward to the 17th. Case does not matter,
  // a leading "le" is accepted, and "25" is read as 2025.
  const std::vector<Case> cases = {
      {"14h30", wallClock(2025, 1, 15, 14, 30)},
      {"lundi 14h30", wallClock(2025, 1, 13, 14, 30)},
      {"Vendredi 8h05", wallClock(2025, 1, 17, 8, 5)},
      {"le 03/12/2024", wallClock(2024, 12, 3)},
      {"3/1/25", wallClock(2025, 1, 3)},
      {"17/01", wallClock(2025, 1, 17)},  // 2 days ahead: this year
      {"19/01", wallClock(2024, 1, 19)},  // 4 days ahead: last year
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parseLabelDate(c.label, now), c.expected) << c.label;
  }
  // The message itself is checked, which EXPECT_THROW cannot do. FAIL covers the case where the
  // label is accepted.
  try {
    parseLabelDate("hier", now);
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(),
                 "Couldn't convert this label to a date, please open an issue with the label to "
                 "improve this function.");
  }
}

// The key that identifies a discussion is the N inside messagePourParticipants, not a member of
// the element itself. The depth tells discussions (0) from the messages below them.
Json discussionElement(const std::string& key, const std::string& subject, int depth = 0) {
  return {{"estUneDiscussion", true},
          {"profondeur", depth},
          {"objet", subject},
          {"libelleDate", "14h00"},
          {"messagePourParticipants", {{"V", {{"N", key}}}}},
          {"listePossessionsMessages", {{"V", {{{"N", "P-" + key}}}}}}};
}

// Runs two refreshes on one cache. The list is rebuilt each time, while the record stored under a
// key survives as long as the server still lists that discussion.
TEST(DiscussionCacheUpdate, KeyedRecordsOutliveListRefreshes) {
  const DateTime now = wallClock(2025, 1, 15, 11, 0);
  DiscussionCache cache;
  const Json first = {{"listeMessagerie",
                       {{"V",
                         {discussionElement("K1", "Sortie"), discussionElement("K1b", "msg", 1),
                          discussionElement("K2", "Conseil")}}}}};
  auto list = updateDiscussionCache(cache, discussionListFrom(first, context(), now));
  ASSERT_EQ(list.items.size(), 2u);  // the depth-1 element is a message, not a discussion
  // Stands for messages loaded between two refreshes. The write goes through a pointer shared with
  // the cache, so the keyed record sees it too.
  list.items[0]->messages = DiscussionMessages{};
  // K1 comes back with a new subject and K2 is left out, so one refresh covers both the update and
  // the removal.
  const Json second = {{"listeMessagerie", {{"V", {discussionElement("K1", "Sortie (suite)")}}}}};
  list = updateDiscussionCache(cache, discussionListFrom(second, context(), now));
  ASSERT_EQ(cache.list.size(), 1u);
  EXPECT_FALSE(cache.list[0]->messages.has_value());  // a fresh list entry
  // A fatal check, because operator[] on a missing key would insert an empty pointer and the next
  // line would dereference it.
  ASSERT_TRUE(cache.keyed.contains("K1"));
  EXPECT_TRUE(cache.keyed["K1"]->messages.has_value());
  // The kept record still takes the new subject: a refresh updates the listing fields and leaves
  // the messages alone.
  EXPECT_EQ(cache.keyed["K1"]->subject, "Sortie (suite)");
  EXPECT_FALSE(cache.keyed.contains("K2"));  // gone from the server's list
}

// The left party of a message is its author and the right one its receiver. The data lists the
// older message first and adds a draft, so both the sorting and the separation of drafts are
// tested.
TEST(DiscussionMessagesMapping, AuthorsRepliesAndOrder) {
  const Json data = {
      {"messagePourReponse", {{"V", {{"N", "M2"}}}}},
      {"listeBoutons",
       {{"V", {{{"L", "Brouillon"}, {"G", 9}}, {{"L", "Envoyer à tous"}, {"G", 4}}}}}},
      {"listeMessages",
       {{"V",
         {{{"N", "M1"},
           {"contenu", "Bonjour"},
           {"date", {{"V", "13/01/2025 08:00:00"}}},
           {"public_gauche", "Mme Durand"},
           {"hint_gauche", "Personnel"},
           {"public_droite", "Moi"}},
          {{"N", "M2"},
           {"estHTML", true},
           {"contenu", {{"_T", 21}, {"V", "<b>Re</b>"}}},
           {"date", {{"V", "14/01/2025 09:00:00"}}},
           {"public_gauche", "Moi"},
           {"public_droite", "Mme Durand"},
           {"hint_droite", "Professeur"},
           {"messageSource", {{"V", {{"N", "M1"}}}}}},
          {{"N", "D1"}, {"brouillon", true}, {"contenu", "draft"}}}}}}};
  const DiscussionMessages m = discussionMessagesFrom(data, context());
  ASSERT_EQ(m.sents.size(), 2u);
  EXPECT_EQ(m.sents[0].id, "M2");  // newest first
  EXPECT_EQ(m.sents[0].content, "<b>Re</b>");
  // "Moi" stands for the user and maps to null, on the author side here and on the receiver side
  // for M1.
  EXPECT_TRUE(m.sents[0].author.is_null());
  // The kind is derived from the hint text: "Professeur" gives 3, and "Personnel" gives 34 for the
  // author of M1.
  EXPECT_EQ(m.sents[0].receiver["kind"], 3);
  ASSERT_TRUE(m.sents[0].replyingTo);
  // The source message is given by its id in messageSource, which points to the other message of
  // the same answer.
  EXPECT_EQ(m.sents[0].replyingTo->id, "M1");
  EXPECT_EQ(m.sents[1].author["kind"], 34);
  EXPECT_TRUE(m.sents[1].receiver.is_null());
  // D1 has no date and no parties, yet it maps without error, because the brouillon flag sends it
  // to the drafts.
  ASSERT_EQ(m.drafts.size(), 1u);
  // The first button, "Brouillon" with G 9, is passed over, and the action comes from the sending
  // button.
  EXPECT_EQ(m.sendAction, 4);
  EXPECT_TRUE(m.canIncludeStudentsAndParents);
  EXPECT_EQ(m.defaultReplyMessageID, "M2");
}

}  // namespace
}  // namespace ardelle::teacher
