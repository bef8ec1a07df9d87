// The data service against pronote-sim on loopback, through the real HTTP
// stack, signed in once for the whole suite. The machine runs in New York
// time so that any date read or written in local time instead of Paris time
// shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <memory>

#include "core/assistant/tool_executor.hpp"
#include "core/data/data_service.hpp"
#include "sim/school.hpp"
#include "tests/integration/signed_in_sim.hpp"

namespace ardelle::data {
namespace {

// Exercises DataService against the simulated school and compares the Json it returns with known
// fixture values. The DataServiceAgainstSim tests share the suite's sim and registry, so what one
// test saves stays there for the next, while each test gets its own DataService. Writing tests
// read, save and read again, so the effect is judged from the sim's state rather than from the
// save's return. Dates are computed from the sim's current day. The last test needs no sim: it
// runs the operations on an empty registry and expects the same error from each.
class NewYorkTime : public ::testing::Environment {
 public:
  // GoogleTest calls this once before the first test, so the zone is in place before a test
  // formats a date.
  void SetUp() override {
    // The last argument, 1, replaces a TZ already set in the caller's environment; with 0 the
    // machine's own zone would win.
    setenv("TZ", "America/New_York", 1);
    // Makes the C library take up the new TZ. Midnight in Paris on 1 September is 22:00 UTC on 31
    // August and 18:00 that day in New York, so a local conversion gives another hour and even
    // another date.
    tzset();
  }
};
// GoogleTest takes ownership of the environment it is handed.
const auto* const kNewYork = ::testing::AddGlobalTestEnvironment(
    new NewYorkTime);  // NOLINT(cppcoreguidelines-owning-memory)

// Gives "yyyy-mm-dd", zero-padded: year 2025, month 1, day 13 becomes "2025-01-13". That is ten
// characters and the terminator, which fit the 16 bytes, and snprintf would cut a longer result
// rather than overrun.
std::string iso(const pronote_sim::Day& d) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", d.year, d.month, d.day);
  return buf;
}

// std::count returns a signed type; the cast lets the result be compared with unsigned literals
// such as 2u without a sign mismatch.
size_t count(const std::vector<std::string>& names, const std::string& name) {
  return static_cast<size_t>(std::count(names.begin(), names.end(), name));
}

class DataServiceAgainstSim : public testing::SignedInSuite {
 protected:
  // The Monday of the sim's current week.
  static pronote_sim::Day monday() {
    // weekday() counts from 0 on Monday, so stepping back by it lands on Monday: on a Thursday it
    // is 3 and the shift is -3, on a Monday there is no shift.
    const pronote_sim::Day today = pronote_sim::Day::today();
    return today.plus(-today.weekday());
  }
  // The first lesson of the week that the roll call and the lesson book accept:
  // Monday's two-hour French lesson in 4A.
  static Json firstLesson(DataService& s) {
    // Monday plus 2 is Wednesday: a date inside the week has to bring back the whole week, Monday
    // included.
    const Json t = s.fetchTimetable(iso(monday().plus(2)));
    for (const auto& c : t["classes"]) {
      // An entry without an id yields "" here and is passed over instead of throwing. Only the
      // suffix is compared, so what precedes it in the id does not matter.
      if (c.value("id", "").ends_with("-S1")) {
        return c;
      }
    }
    // FAIL() returns without a value and cannot be used in a function that has a result.
    // ADD_FAILURE marks the test failed and carries on; the empty object is there only to have
    // something to return.
    ADD_FAILURE() << "no Monday lesson in " << t.dump(1);
    return Json::object();
  }

  // Initialised while the fixture object is being built, which happens before SetUp, so the
  // registry must already exist by then.
  DataService service_{*registry};
};

// Shows that lesson times stay in Paris time although the process runs in New York, where 08:00 in
// Paris is 02:00 for most of the year.
TEST_F(DataServiceAgainstSim, TimetableOfTheWeekInParisTime) {
  const Json t = service_.fetchTimetable(iso(monday().plus(2)));
  ASSERT_TRUE(t["classes"].is_array()) << t.dump(1);
  // Block times of the fixture: Monday 08:00-09:55 French, 10:10-11:05 history.
  const std::string day = monday().text();
  // The checks in the loop run only for lessons that are found, so an empty timetable would pass
  // them all. These flags prove that both lessons were met.
  bool french = false, history = false;
  for (const auto& c : t["classes"]) {
    if (c.value("id", "").ends_with("-S1")) {
      french = true;
      // text() gives dd/mm/yyyy, unlike the ISO date used to ask, so the expected value looks like
      // "13/01/2025 08:00".
      EXPECT_EQ(c["startDate"], day + " 08:00");
      EXPECT_EQ(c["endDate"], day + " 09:55");
      EXPECT_EQ(c["subject"]["name"], "FRANÇAIS");
    }
    if (c.value("id", "").ends_with("-S2")) {
      history = true;
      EXPECT_EQ(c["startDate"], day + " 10:10");
      EXPECT_EQ(c["endDate"], day + " 11:05");
    }
  }
  // One assertion covers both lessons; the dumped timetable shows which of them is missing.
  EXPECT_TRUE(french && history) << t.dump(1);
  // Without a date: the week running now in Paris.
  EXPECT_FALSE(service_.fetchTimetable()["classes"].empty());
}

// Checks the lists that the other reads rely on to turn a class, period or service name into an
// id.
TEST_F(DataServiceAgainstSim, ClassesPeriodsServicesStudents) {
  const Json classes = service_.fetchClasses();
  // ASSERT, not EXPECT: the lines below index up to 3, and indexing a const Json array past its
  // end is undefined.
  ASSERT_EQ(classes.size(), 4u) << classes.dump(1);
  // Compares the whole object, so an extra, missing or renamed key fails as well as a wrong value.
  EXPECT_EQ(classes[0], (Json{{"id", "CL1"}, {"name", "4A"}, {"kind", 1}}));
  EXPECT_EQ(classes[3]["name"], "4LATIN");

  const Json periods = service_.fetchPeriods();
  ASSERT_EQ(periods.size(), 3u) << periods.dump(1);
  EXPECT_EQ(periods[0]["name"], "Trimestre 1");
  // 1 September, midnight in Paris (summer time).
  EXPECT_TRUE(periods[0]["start"].get<std::string>().ends_with("-08-31T22:00:00.000Z"))
      << periods[0].dump();
  // 1 December, midnight in Paris, now in winter time: one hour ahead of UTC, so 23:00 the day
  // before, where September gave 22:00. The two periods together catch a fixed offset. Matching
  // only the end leaves the year free.
  EXPECT_TRUE(periods[1]["start"].get<std::string>().ends_with("-11-30T23:00:00.000Z"))
      << periods[1].dump();

  // The second argument is the period; nullopt must work as well as a name.
  const Json services = service_.fetchServices("4A", std::nullopt);
  ASSERT_EQ(services.size(), 3u) << services.dump(1);
  EXPECT_EQ(services[0], (Json{{"id", "SV1"}, {"name", "FRANÇAIS"}}));

  const Json students = service_.fetchStudents("4A", "Trimestre 1");
  // EXPECT is enough here, since the loop below copes with a list of whatever length.
  EXPECT_EQ(students.size(), 28u);
  for (const auto& st : students) {
    EXPECT_EQ(st["kind"], 4) << st.dump();
  }

  // An unknown class is an error, not an empty list, so a mistyped name cannot pass for a class
  // without services.
  EXPECT_THROW(service_.fetchServices("6Z", std::nullopt), DataError);
}

// Follows names down to ids: class, service and period for the grades, then student, class and
// period for the report card.
TEST_F(DataServiceAgainstSim, GradesAndBulletin) {
  const Json grades = service_.fetchGrades("4A", "FRANÇAIS", "Trimestre 1");
  // SV1 is the id that fetchServices gives for FRANÇAIS in 4A, so the service name was resolved
  // within the right class.
  EXPECT_EQ(grades["service"]["id"], "SV1") << grades.dump(1);
  ASSERT_FALSE(grades["assignments"].empty()) << grades.dump(1);
  // One grade entry per student: 28, the size of 4A in the student list.
  EXPECT_EQ(grades["assignments"][0]["grades"].size(), 28u);
  // 4A has three services, and leaving the service out is refused with an error.
  EXPECT_THROW(service_.fetchGrades("4A", std::nullopt, std::nullopt), DataError);

  const Json students = service_.fetchStudents("4A", std::nullopt);
  // Taken from the list rather than written out, so the report card is asked for with a name
  // exactly as the service itself returns it.
  const std::string name = students[0]["name"];
  const Json bulletin = service_.fetchBulletin(name, "4A", "Trimestre 1");
  ASSERT_TRUE(bulletin["subjects"].is_array()) << bulletin.dump(1);
  // Three subjects, matching the three services of 4A.
  EXPECT_EQ(bulletin["subjects"].size(), 3u) << bulletin.dump(1);
  EXPECT_FALSE(bulletin["overallAssessments"].empty()) << bulletin.dump(1);
  EXPECT_THROW(service_.fetchBulletin("PERSONNE Inconnu", "4A", std::nullopt), DataError);
}

// Proves the caching by counting what reaches the sim, since cached and fresh lists look the same
// to the caller.
TEST_F(DataServiceAgainstSim, ListsAreCachedOnTheSession) {
  // These two calls load the class list and 4B's services if the session does not hold them yet.
  DataService fresh(*registry);
  fresh.fetchClasses();
  fresh.fetchServices("4B", std::nullopt);
  // Forgets the warm-up requests, so the counts below cover only the four calls that follow.
  sim->clearRequests();
  fresh.fetchClasses();
  fresh.fetchClasses();
  // Needs 4B's service list to resolve the name FRANÇAIS, so it would send ListeServices again if
  // that list were not kept.
  fresh.fetchGrades("4B", "FRANÇAIS", std::nullopt);
  fresh.fetchGrades("4B", "FRANÇAIS", std::nullopt);
  const auto names = sim->functionNames();
  EXPECT_EQ(count(names, "listeClassesGroupes"), 0u);
  EXPECT_EQ(count(names, "PageEmploiDuTemps"), 0u);
  EXPECT_EQ(count(names, "ListeServices"), 0u);
  EXPECT_EQ(count(names, "PageNotes"), 2u);  // the grades themselves are read each time
}

// Reads lesson-book entries by date range and by id, then adds one content to Monday's lesson and
// looks for it in a new read.
TEST_F(DataServiceAgainstSim, LessonBookReadAndWritten) {
  // Monday to Friday: plus 4 is the last day asked for.
  const Json resources = service_.fetchResources(iso(monday()), iso(monday().plus(4)));
  ASSERT_FALSE(resources.empty());
  const Json& first = resources[0];
  EXPECT_EQ(first["startDate"], monday().text() + " 08:00") << first.dump(1);
  const std::string resourceId = first["id"];
  const Json byId = service_.fetchResourceById(resourceId);
  EXPECT_EQ(byId["id"], resourceId) << byId.dump(1);
  EXPECT_EQ(byId["startDate"], monday().text() + " 08:00") << byId.dump(1);
  EXPECT_FALSE(byId["contents"].empty()) << byId.dump(1);
  // Only the shape is checked: a lesson without homework gives an empty array, not an error.
  EXPECT_TRUE(service_.fetchResourceHomework(resourceId).is_array());

  const Json lesson = firstLesson(service_);
  const std::string courseId = lesson["id"];
  // The course id and the week number together select the lesson-book page, both when loading and
  // when saving.
  const int week = lesson["weekNumber"];
  const Json before = service_.cahierLoad(courseId, week);
  ASSERT_FALSE(before["entries"].empty()) << before.dump(1);
  // Counted rather than assumed, so the test holds however many contents the lesson already has.
  const size_t contentsBefore = before["entries"][0]["contents"].size();

  const std::string text = "<p>Le passé simple : exercices 4 à 7</p>";
  // New items carry negative ids and operation 1. Although the record describes a new entry,
  // -1001, the content is expected in the lesson's existing first entry, which grows by one.
  const Json save = {
      {"courseId", courseId},
      {"weekNumber", week},
      {"entries",
       {{{"id", "-1001"},
         {"operation", 1},
         {"published", true},
         {"contents", {{{"id", "-1002"}, {"operation", 1}, {"description", text}}}}}}}};
  const Json result = service_.cahierSave(save);
  // The id given to the new content replaces the -1002 that was sent, and is compared below with
  // the last content read back.
  ASSERT_TRUE(result.contains("contentId")) << result.dump(1);
  const Json after = service_.cahierLoad(courseId, week);
  const Json& contents = after["entries"][0]["contents"];
  ASSERT_EQ(contents.size(), contentsBefore + 1) << after.dump(1);
  EXPECT_EQ(contents.back()["id"], result["contentId"]);
  EXPECT_EQ(contents.back()["description"], text);

  // A record without its course is refused before anything is sent.
  EXPECT_THROW(service_.cahierSave(Json{{"weekNumber", week}}), DataError);
  // Compares all the entries, so a partly stored record would show too.
  EXPECT_EQ(service_.cahierLoad(courseId, week)["entries"], after["entries"]);
}

// Marks one student absent through a full read, save and read cycle, then checks that a refused
// save leaves the sheet as it was.
TEST_F(DataServiceAgainstSim, RollCallReadAndWritten) {
  const Json lesson = firstLesson(service_);
  const std::string courseId = lesson["id"];
  const std::string day = iso(monday());
  const Json sheet = service_.fetchAttendanceSheet(courseId, day);
  ASSERT_TRUE(sheet.is_object()) << sheet.dump(1);
  ASSERT_TRUE(sheet.contains("saveMetadata")) << sheet.dump(1);
  // A student with nothing on the sheet yet.
  std::string studentId;
  // Taking a student with no event and no absence means that an absence seen later can only come
  // from this test's save. The first match is enough.
  for (const auto& st : sheet["students"]) {
    if (st["events"].empty() && !st["flags"]["absence"].get<bool>()) {
      studentId = st["id"];
      break;
    }
  }
  ASSERT_FALSE(studentId.empty()) << sheet.dump(1);

  const Json& meta = sheet["saveMetadata"];
  // The two places come from the sheet's own saveMetadata and go back unchanged. The 13 sent as G
  // of the absence is the value looked for as the event's type after the save.
  const Json save = {
      {"courseId", courseId},
      {"appelFait", true},
      {"date", day},
      {"placeSaisieDebut", meta["placeSaisieDebut"]},
      {"placeSaisieFin", meta["placeSaisieFin"]},
      {"students",
       {{{"N", studentId}, {"G", 4}, {"listeAbsences", {{{"N", -1}, {"G", 13}, {"E", 1}}}}}}}};
  service_.saveAttendanceSheet(save);
  const Json after = service_.fetchAttendanceSheet(courseId, day);
  bool absent = false;
  for (const auto& st : after["students"]) {
    if (st["id"] != studentId) {
      continue;
    }
    EXPECT_TRUE(st["flags"]["absence"].get<bool>()) << st.dump(1);
    for (const auto& ev : st["events"]) {
      // Accumulates with "or", so a later event of another type does not undo a match. If the
      // student were missing from the sheet, the flag would stay false and fail the check after
      // the loop.
      absent = absent || ev["type"] == 13;
    }
  }
  EXPECT_TRUE(absent) << after.dump(1);

  // A refused record changes nothing.
  EXPECT_THROW(service_.saveAttendanceSheet(Json{{"courseId", courseId}}), DataError);
  EXPECT_EQ(service_.fetchAttendanceSheet(courseId, day), after);
}

// Reads, answers and creates discussions. The order matters: the count of 12 comes before the
// creation, which adds one to the list the whole suite shares.
TEST_F(DataServiceAgainstSim, DiscussionsReadWrittenAndCreated) {
  const Json list = service_.fetchDiscussionsList();
  ASSERT_EQ(list["items"].size(), 12u) << list.dump(1);
  // A signed type, so that -1 can mean "not found"; positions in the list start at 0.
  long index = -1;
  for (size_t i = 0; i < list["items"].size(); ++i) {
    if (list["items"][i]["subject"] == "Conseil de classe 4A") {
      index = static_cast<long>(i);
    }
  }
  ASSERT_GE(index, 0) << list.dump(1);

  const Json messages = service_.fetchDiscussionMessagesByIndex(index);
  ASSERT_FALSE(messages["sents"].empty()) << messages.dump(1);
  EXPECT_NE(messages["sents"][0]["content"].get<std::string>().find("Conseil de classe"),
            std::string::npos);

  service_.sendDiscussionMessageByIndex(index, "Je serai présent au conseil.");
  const Json again = service_.fetchDiscussionMessagesByIndex(index);
  // Searches the serialised answer, so the message may sit at whatever depth. dump() leaves UTF-8
  // unescaped by default, which is why the accented text can be found as typed.
  EXPECT_NE(again.dump().find("Je serai présent au conseil."), std::string::npos) << again.dump(1);

  // A message that reached Pronote is not reported as failed when reading it back fails (the
  // teacher would send it twice), and the next read shows it.
  // (A reply moves its discussion to the top: it is found again by its subject.)
  const auto indexOf = [&](const std::string& subject) {
    const Json items = service_.fetchDiscussionsList()["items"];
    for (size_t i = 0; i < items.size(); ++i) {
      if (items[i]["subject"] == subject) {
        return static_cast<long>(i);
      }
    }
    // The L keeps this return a long like the one above; a lambda with a deduced result type does
    // not compile with two different types.
    return -1L;
  };
  index = indexOf("Conseil de classe 4A");
  ASSERT_GE(index, 0);
  // The fault is aimed at ListeMessagerie and limited to one use, so it spoils reading back and
  // not the sending itself.
  sim->injectFault(pronote_sim::Fault::parse("server-error:ListeMessagerie:1"));
  EXPECT_NO_THROW(service_.sendDiscussionMessageByIndex(index, "Et la salle ?"));
  // Removes the fault if it was not used up, so that it cannot hit the reads below.
  sim->clearFaults();
  const Json shown = service_.fetchDiscussionMessagesByIndex(indexOf("Conseil de classe 4A"));
  EXPECT_NE(shown.dump().find("Et la salle ?"), std::string::npos) << shown.dump(1);
  EXPECT_THROW(service_.fetchDiscussionMessagesByIndex(99), DataError);

  const Json recipients = service_.fetchRecipients();
  ASSERT_FALSE(recipients.empty());
  EXPECT_EQ(recipients[0]["name"], "Mme LEMAIRE Anne");
  const Json to = Json::array({{{"id", recipients[0]["id"]},
                                {"kind", recipients[0]["kind"]},
                                {"name", recipients[0]["name"]}}});
  service_.createNewDiscussion("Sortie au théâtre", "<p>Qui vient ?</p>", to);
  const Json grown = service_.fetchDiscussionsList();
  // Replies add no discussion, so the list grows by exactly one since the start of the test: 12
  // becomes 13.
  EXPECT_EQ(grown["items"].size(), list["items"].size() + 1);
  EXPECT_NE(grown.dump().find("Sortie au théâtre"), std::string::npos);
  EXPECT_THROW(service_.createNewDiscussion("Vide", "x", Json::array()), DataError);
}

// Runs the assistant's tools by name, as text in and text out, over the same service and sim.
TEST_F(DataServiceAgainstSim, AssistantToolsAnswer) {
  assistant::ToolExecutor tools(service_);
  const std::string day = iso(monday().plus(1));
  const std::vector<std::pair<std::string, Json>> calls = {
      {"get_timetable", {{"date", day}}},
      {"get_classes", Json::object()},
      {"get_grades", {{"class", "4A"}, {"service", "FRANÇAIS"}}},
      {"get_bulletin", {{"student", "ANDRÉ Aurélien"}, {"class", "4A"}}},
      {"get_students", {{"class", "4B"}}},
      {"list_discussions", {{"limit", 3}}},
      {"read_discussion", {{"subject", "latin"}}},
      {"send_message", {{"subject", "Projet EPI"}, {"content", "D'accord pour jeudi."}}},
      {"get_resources", {{"from", iso(monday())}, {"to", day}}},
  };
  for (const auto& [name, args] : calls) {
    const std::string text = tools.executeTool(name, args);
    const Json answer = Json::parse(text);
    // A tool's failure shows as an object with an "error" key, so not throwing is no proof of
    // success.
    EXPECT_FALSE(answer.is_object() && answer.contains("error")) << name << ": " << text;
    // "{}" and "[]" are two characters long, so this rejects an empty answer that parses well.
    EXPECT_GT(text.size(), 2u) << name;
  }
}

// Uses plain TEST, without the signed-in fixture: the registry is empty and no server is needed.
TEST(DataServiceSignedOut, EveryOperationSaysNoSession) {
  pronote::SessionRegistry empty;
  DataService s(empty);
  // The arguments are complete on purpose. A record without its course or an empty recipient list
  // raises DataError in the tests above, which would hide the missing session.
  const std::vector<std::function<void()>> ops = {
      [&] { s.fetchTimetable(); },
      [&] { s.fetchClasses(); },
      [&] { s.fetchPeriods(); },
      [&] { s.fetchServices("4A", std::nullopt); },
      [&] { s.fetchStudents("4A", std::nullopt); },
      [&] { s.fetchGrades("4A", std::nullopt, std::nullopt); },
      [&] { s.fetchBulletin("ANDRÉ Aurélien", "4A", std::nullopt); },
      [&] { s.fetchResources(std::nullopt, std::nullopt); },
      [&] { s.fetchResourceById("CDT120"); },
      [&] { s.fetchResourceHomework("CDT120"); },
      [&] { s.cahierLoad("1", 1); },
      [&] {
        s.cahierSave(Json{{"courseId", "1"}, {"weekNumber", 1}});
      },
      [&] { s.fetchAttendanceSheet("1", Json("2025-01-13")); },
      [&] {
        s.saveAttendanceSheet(Json{{"courseId", "1"},
                                   {"appelFait", true},
                                   {"date", "2025-01-13"},
                                   {"placeSaisieDebut", 0},
                                   {"placeSaisieFin", 1}});
      },
      [&] { s.fetchPendingTasks(); },
      [&] { s.downloadFile("http://127.0.0.1:1/pronote/FichiersExternes/x/y.pdf", "/tmp/y.pdf"); },
      [&] { s.fetchDiscussionsList(); },
      [&] { s.fetchDiscussionMessagesByIndex(0); },
      [&] { s.sendDiscussionMessageByIndex(0, "x"); },
      [&] { s.fetchRecipients(); },
      [&] {
        s.createNewDiscussion("x", "y", Json::array({{{"id", "PR2"}, {"kind", 3}}}));
      },
  };
  // Guards against an operation dropped from the list by accident; adding one means raising this
  // number.
  ASSERT_EQ(ops.size(), 21u);
  for (size_t i = 0; i < ops.size(); ++i) {
    // Handlers are tried in order, so the specific one must stand before std::exception.
    // ADD_FAILURE does not stop the loop: one run names every operation that misbehaves, by its
    // index in the list.
    try {
      ops[i]();
      ADD_FAILURE() << "operation " << i << ": no error";
    } catch (const NoActiveSessionError& e) {
      EXPECT_STREQ(e.what(), "Pas de session Pronote active");
    } catch (const std::exception& e) {
      ADD_FAILURE() << "operation " << i << ": " << e.what();
    }
  }
  assistant::ToolExecutor tools(s);
  // The executor lets this exception through instead of turning it into an "error" answer.
  EXPECT_THROW(tools.executeTool("get_classes", Json::object()), NoActiveSessionError);
}

}  // namespace
}  // namespace ardelle::data
