#pragma once
// What the teacher still has to do, read from the teacher's own timetable:
// roll calls of the last school days not yet marked done, and lessons whose
// lesson book was never written. Choosing the lessons is pure; asking Pronote
// whether each roll call is done is the data service's part.
#include <string>
#include <vector>

#include "core/common/json.hpp"
#include "core/teacher/timetable.hpp"

namespace ardelle::data {

// Roll calls are looked for on this many school days (days with a lesson),
// today included: each lesson not known done costs one sheet request.
inline constexpr int kRollCallSchoolDays = 5;

// A lesson the teacher takes the roll call of and writes the lesson book for:
// a lesson neither cancelled nor exempted, whose status does not say it was
// cancelled, removed or the teacher absent, and whose kind is not one of those
// (1, 3, 4) the screens never open for a roll call or a lesson book.
bool isTeacherLesson(const teacher::TimetableItem& item);

struct PendingCandidates {
  // Lessons already started on the last kRollCallSchoolDays school days.
  std::vector<teacher::TimetableItem> rollCalls;
  // Lessons already over that have no lesson-book entry.
  std::vector<teacher::TimetableItem> lessonBooks;
};

// From the items of the weeks read (in any order), at `now`; each list newest
// first.
PendingCandidates pendingCandidates(const std::vector<teacher::TimetableItem>& items,
                                    teacher::DateTime now);

// The pending-task item of a lesson: {id: the course id, startDate
// "dd/mm/yyyy hh:mm", time "hh:mm - hh:mm", subject, className: the groups
// joined by ", "}; the dates are Paris wall-clock readings already.
Json pendingItem(const teacher::TimetableItem& item);

// The key under which a course's roll call of one day is remembered as done.
std::string rollCallKey(const std::string& courseId, teacher::DateTime day);

}  // namespace ardelle::data
