// The pending roll calls and lesson books against pronote-sim on loopback,
// through the real HTTP stack: what the teacher saves leaves the lists, and a
// roll call known done is not asked about again.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "core/data/data_service.hpp"
#include "sim/school.hpp"
#include "tests/integration/signed_in_sim.hpp"

namespace ardelle::data {
namespace {

// "dd/mm/yyyy hh:mm" → "yyyy-mm-dd".
std::string isoDay(const Json& screenDate) {
  const std::string t = screenDate.get<std::string>();
  return t.substr(6, 4) + "-" + t.substr(3, 2) + "-" + t.substr(0, 2);
}

bool lists(const Json& items, const Json& item) {
  return std::any_of(items.begin(), items.end(), [&](const Json& i) {
    return i["id"] == item["id"] && i["startDate"] == item["startDate"];
  });
}

class PendingTasksAgainstSim : public testing::SignedInSuite {
 protected:
  static std::size_t count(const std::string& function) {
    const auto names = sim->functionNames();
    return static_cast<std::size_t>(std::count(names.begin(), names.end(), function));
  }
  // Marks the roll call of a pending item done (or not done), changing no student.
  void markRollCall(const Json& item, bool done) {
    const std::string day = isoDay(item["startDate"]);
    const Json meta = service.fetchAttendanceSheet(item["id"], day)["saveMetadata"];
    service.saveAttendanceSheet({{"courseId", item["id"]},
                                 {"appelFait", done},
                                 {"date", day},
                                 {"placeSaisieDebut", meta["placeSaisieDebut"]},
                                 {"placeSaisieFin", meta["placeSaisieFin"]},
                                 {"students", Json::array()}});
  }

  DataService service{*registry};
};

TEST_F(PendingTasksAgainstSim, SavedRollCallLeavesTheListAndIsNotAskedAgain) {
  sim->clearRequests();
  const Json first = service.fetchPendingTasks();
  ASSERT_FALSE(first["pendingAttendance"].empty()) << first.dump(1);
  EXPECT_EQ(count("PageEmploiDuTemps"), 2U);  // this week and the one before
  const std::size_t askedFirst = count("PageSaisieAbsences");
  EXPECT_GE(askedFirst, first["pendingAttendance"].size());
  for (const auto& item : first["pendingAttendance"]) {
    EXPECT_EQ(item["startDate"].get<std::string>().size(), 16U) << item.dump();
    EXPECT_EQ(item["time"].get<std::string>().size(), 13U) << item.dump();  // 08:00 - 09:55
  }

  const Json taken = first["pendingAttendance"][0];
  markRollCall(taken, true);
  sim->clearRequests();
  const Json second = service.fetchPendingTasks();
  EXPECT_FALSE(lists(second["pendingAttendance"], taken)) << second.dump(1);
  EXPECT_EQ(second["pendingAttendance"].size(), first["pendingAttendance"].size() - 1);
  // Only the roll calls still to take are asked about; the done ones are known.
  EXPECT_EQ(count("PageSaisieAbsences"), second["pendingAttendance"].size());

  // Undone, it is pending again.
  markRollCall(taken, false);
  EXPECT_TRUE(lists(service.fetchPendingTasks()["pendingAttendance"], taken));
}

TEST_F(PendingTasksAgainstSim, LessonWithoutItsLessonBookIsListedUntilWritten) {
  // A lesson of last week, so certainly over, whose entry may be removed.
  const pronote_sim::Day today = pronote_sim::Day::today();
  const pronote_sim::Day lastMonday = today.plus(-today.weekday() - 7);
  Json lesson;
  std::string entryId;
  const Json week = service.fetchTimetable(isoDay(Json(lastMonday.text())));
  for (const auto& c : week["classes"]) {
    if (c["is"] != "lesson" || c["canceled"] == true || !c.contains("lessonResourceID")) {
      continue;
    }
    const Json page = service.cahierLoad(c["id"], c["weekNumber"]);
    if (!page["entries"].empty() && page["entries"][0]["locked"] == false) {
      lesson = c;
      entryId = page["entries"][0]["id"];
      break;
    }
  }
  ASSERT_TRUE(lesson.is_object()) << "no lesson-book entry to remove last week";
  auto pending = [&] { return lists(service.fetchPendingTasks()["pendingCahier"], lesson); };
  auto save = [&](const Json& entry) {
    service.cahierSave(
        {{"courseId", lesson["id"]}, {"weekNumber", lesson["weekNumber"]}, {"entries", {entry}}});
  };
  EXPECT_FALSE(pending());

  save({{"id", entryId}, {"operation", 3}, {"published", false}});
  EXPECT_TRUE(pending());

  save({{"id", "-9001"},
        {"operation", 1},
        {"published", false},
        {"contents",
         {{{"id", "-9000"}, {"operation", 1}, {"description", "<div>Les fractions</div>"}}}}});
  EXPECT_FALSE(pending());
}

}  // namespace
}  // namespace ardelle::data
