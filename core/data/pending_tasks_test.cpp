// Choosing the lessons whose roll call or lesson book may still be due.
#include "core/data/pending_tasks.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/teacher/fake_pronote_server.hpp"

namespace ardelle::data {
namespace {

using teacher::TimetableItem;
using teacher::testing::wallClock;

// Builds a lesson that isTeacherLesson accepts and that has no lesson-book entry, so each test
// changes only the field it is about. With the default 55 minutes, a lesson starting at 10:00 ends
// at 10:55.
TimetableItem lesson(std::string id, teacher::DateTime start, int minutes = 55) {
  TimetableItem it;
  it.is = "lesson";
  it.id = std::move(id);
  it.startDate = start;
  it.endDate = start + std::chrono::minutes{minutes};
  it.subject = teacher::Subject{"S1", "FRANÇAIS", false};
  it.groupNames = {"4A", "4LATIN"};
  return it;
}

// Keeps the order of the list, so comparing the result checks the newest-first sorting as well as
// the choice of lessons.
std::vector<std::string> ids(const std::vector<TimetableItem>& items) {
  std::vector<std::string> out;
  for (const auto& i : items) {
    out.push_back(i.id);
  }
  return out;
}

TEST(PendingTasks, OnlyLessonsTheTeacherTakes) {
  struct Case {
    const char* what;
    void (*change)(TimetableItem&);
    bool taken;
  };
  // Each case departs from an accepted lesson in at most one field, so a failure points at a
  // single rule. The lambdas capture nothing, which lets them convert to the plain function
  // pointer in Case.
  const std::vector<Case> cases = {
      {"plain lesson", [](TimetableItem&) {}, true},
      {"cancelled", [](TimetableItem& i) { i.canceled = true; }, false},
      {"exempted", [](TimetableItem& i) { i.exempted = true; }, false},
      {"status cancelled", [](TimetableItem& i) { i.status = "Cours annulé"; }, false},
      {"status teacher absent", [](TimetableItem& i) { i.status = "Prof. ABSENT"; }, false},
      {"status removed", [](TimetableItem& i) { i.status = "Cours supprimé"; }, false},
      {"status replacement", [](TimetableItem& i) { i.status = "Remplacement"; }, true},
      {"kind 1", [](TimetableItem& i) { i.kind = 1; }, false},
      {"kind 3", [](TimetableItem& i) { i.kind = 3; }, false},
      {"kind 4", [](TimetableItem& i) { i.kind = 4; }, false},
      {"kind 2", [](TimetableItem& i) { i.kind = 2; }, true},
      {"test", [](TimetableItem& i) { i.test = true; }, true},
      {"activity", [](TimetableItem& i) { i.is = "activity"; }, false},
      {"detention", [](TimetableItem& i) { i.is = "detention"; }, false},
  };
  for (const auto& c : cases) {
    // A fresh lesson for each case, so that no change carries over to the next one.
    TimetableItem it = lesson("C", wallClock(2025, 1, 13, 8));
    c.change(it);
    EXPECT_EQ(isTeacherLesson(it), c.taken) << c.what;
  }
}

TEST(PendingTasks, RollCallsOfTheLastSchoolDaysLessonBooksOfEndedLessons) {
  // Wednesday 15 January 2025 at 10:30; school days Mon 6 to Wed 15, no
  // lessons on Wednesday 8 nor at the weekend.
  const auto now = wallClock(2025, 1, 15, 10, 30);
  // Deliberately out of date order, since the function accepts items in any order. The two changes
  // below go by position, so inserting or moving an entry means adjusting those indexes.
  std::vector<TimetableItem> items = {
      lesson("fri10", wallClock(2025, 1, 10, 8)),   lesson("mon6", wallClock(2025, 1, 6, 8)),
      lesson("tue7", wallClock(2025, 1, 7, 8)),     lesson("thu9", wallClock(2025, 1, 9, 8)),
      lesson("mon13", wallClock(2025, 1, 13, 8)),   lesson("tue14", wallClock(2025, 1, 14, 14)),
      lesson("wed15a", wallClock(2025, 1, 15, 8)),  lesson("wed15b", wallClock(2025, 1, 15, 10)),
      lesson("wed15c", wallClock(2025, 1, 15, 11)),  // not started
  };
  items[0].lessonResourceID = "CDT1";  // fri10 has its lesson book
  // This was the only lesson of Tuesday 14, so that day must not count as a school day. If it did,
  // the five days would end at Thu 9 and tue7 would be missing from the roll calls.
  items[5].canceled = true;            // tue14 did not take place
  const PendingCandidates c = pendingCandidates(items, now);
  // Five school days back from today: Wed 15, Mon 13, Fri 10, Thu 9, Tue 7.
  EXPECT_EQ(ids(c.rollCalls),
            (std::vector<std::string>{"wed15b", "wed15a", "mon13", "fri10", "thu9", "tue7"}));
  // Under way at 10:30: its roll call is due, its lesson book not yet.
  EXPECT_EQ(ids(c.lessonBooks),
            (std::vector<std::string>{"wed15a", "mon13", "thu9", "tue7", "mon6"}));
  EXPECT_TRUE(pendingCandidates({}, now).rollCalls.empty());
}

TEST(PendingTasks, ItemTextsAndRollCallKey) {
  // 110 minutes from 08:05 gives the 09:55 expected as the end time.
  TimetableItem it = lesson("C42", wallClock(2025, 3, 7, 8, 5), 110);
  EXPECT_EQ(pendingItem(it), (Json{{"id", "C42"},
                                   {"startDate", "07/03/2025 08:05"},
                                   {"time", "08:05 - 09:55"},
                                   {"subject", "FRANÇAIS"},
                                   {"className", "4A, 4LATIN"}}));
  // The two missing values are treated differently: without a subject the member stays as an empty
  // text, without groups className is left out altogether.
  it.subject.reset();
  it.groupNames.clear();
  const Json bare = pendingItem(it);
  EXPECT_EQ(bare["subject"], "");
  EXPECT_FALSE(bare.contains("className"));
  // The same course on the same day, whatever the hour; another day differs.
  EXPECT_EQ(rollCallKey("C42", wallClock(2025, 3, 7, 8, 5)),
            rollCallKey("C42", wallClock(2025, 3, 7, 1)));
  EXPECT_NE(rollCallKey("C42", wallClock(2025, 3, 7)), rollCallKey("C42", wallClock(2025, 3, 8)));
  // One id is the beginning of the other, so the key must hold the whole id.
  EXPECT_NE(rollCallKey("C4", wallClock(2025, 3, 7)), rollCallKey("C42", wallClock(2025, 3, 7)));
}

}  // namespace
}  // namespace ardelle::data
