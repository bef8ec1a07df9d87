/*
 * Reads the timetable, keeps the lessons that may still need work, and turns them into the two
 * lists of pending roll calls and lesson-book entries. The lesson-book list follows from the
 * timetable alone, while a roll call also needs its sheet read from Pronote. Sheets found done are
 * remembered in the session's roll-call cache, so later calls skip them. That cache's mutex is
 * held only while its set is read or changed, not during the requests.
 */
#include "core/data/pending_tasks.hpp"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <mutex>
#include <set>

#include "core/common/text.hpp"
#include "core/data/data_service.hpp"
#include "core/pronote/encodings.hpp"

namespace ardelle::data {

using teacher::DateTime;
using teacher::TimetableItem;

bool isTeacherLesson(const TimetableItem& item) {
  if (item.is != "lesson" || item.canceled || item.exempted) {
    return false;
  }
  if (item.kind == 1 || item.kind == 3 || item.kind == 4) {
    return false;
  }
  if (item.status) {
    // The words are stems without accents, so lower-casing ASCII is enough: "Annulé" becomes
    // "annulé", which contains "annul".
    const std::string status = text::lowerAscii(*item.status);
    for (const char* word : {"annul", "absent", "supprim"}) {
      if (status.find(word) != std::string::npos) {
        return false;
      }
    }
  }
  return true;
}

PendingCandidates pendingCandidates(const std::vector<TimetableItem>& items, DateTime now) {
  std::vector<const TimetableItem*> lessons;
  for (const auto& item : items) {
    if (isTeacherLesson(item) && item.startDate <= now) {
      lessons.push_back(&item);
    }
  }
  // The day limit below relies on this newest-first order; lessons starting together keep their
  // timetable order.
  std::stable_sort(lessons.begin(), lessons.end(),
                   [](const auto* a, const auto* b) { return a->startDate > b->startDate; });

  PendingCandidates out;
  std::set<DateTime> schoolDays;
  for (const auto* lesson : lessons) {
    const DateTime day = teacher::startOfDay(lesson->startDate);
    // Only days with a lesson use up the limit, so a free weekend costs nothing. Further lessons
    // of a day already in the set still pass when it is full.
    if (!schoolDays.contains(day) && schoolDays.size() >= kRollCallSchoolDays) {
      continue;  // an older day than the last school days
    }
    schoolDays.insert(day);
    out.rollCalls.push_back(*lesson);
  }
  for (const auto* lesson : lessons) {
    // At 10:30 a lesson from 10:00 to 11:00 is already a roll-call candidate but does not count
    // here until it ends. No day limit applies to this list.
    if (lesson->endDate <= now && !lesson->lessonResourceID) {
      out.lessonBooks.push_back(*lesson);
    }
  }
  return out;
}

namespace {

std::string clockTime(DateTime t) {
  const teacher::LocalParts p = teacher::partsOf(t);
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02d:%02d", p.hour % 100, p.minute % 100);
  return buf;
}

}  // namespace

Json pendingItem(const TimetableItem& item) {
  std::string groups;
  for (const auto& g : item.groupNames) {
    groups += (groups.empty() ? "" : ", ") + g;
  }
  Json out = {{"id", item.id},
              {"startDate", teacher::screenText(item.startDate)},
              {"time", clockTime(item.startDate) + " - " + clockTime(item.endDate)},
              {"subject", item.subject ? item.subject->name : std::string()}};
  if (!groups.empty()) {
    out["className"] = groups;
  }
  return out;
}

// The time of day is left out of the key: course "C7" on 15 January 2025 gives "C7|2025-1-15" at
// any hour.
std::string rollCallKey(const std::string& courseId, DateTime day) {
  const teacher::LocalParts p = teacher::partsOf(day);
  return courseId + "|" + std::to_string(p.year) + "-" + std::to_string(p.month) + "-" +
         std::to_string(p.day);
}

Json DataService::fetchPendingTasks() {
  const ActiveSession a = active();
  const DateTime now = a.now();
  // In week 1 the loop below starts at 1 rather than 0, so one timetable is read instead of two.
  const int week = pronote::translateToWeekNumber(now, a.instance().firstMonday);
  std::vector<TimetableItem> items;
  // Last week's lessons too: the last school days reach back over a weekend.
  for (int w = std::max(week - 1, 1); w <= week; ++w) {
    teacher::Timetable t = teacher::timetableFromWeek(*a.session, w);
    teacher::parseTimetable(*a.session, t, false);
    std::move(t.classes.begin(), t.classes.end(), std::back_inserter(items));
  }
  const PendingCandidates candidates = pendingCandidates(items, now);

  RollCallCache& known = a.caches->rollCalls;
  // Filled in step with `asked`, so that states[i] below is the answer for unknown[i]. The
  // pointers lead into `candidates`, which must stay unchanged while they are used.
  std::vector<const TimetableItem*> unknown;
  std::vector<teacher::CourseDay> asked;
  {
    std::lock_guard lock(known.mutex);
    for (const auto& lesson : candidates.rollCalls) {
      if (!known.done.contains(rollCallKey(lesson.id, lesson.startDate))) {
        unknown.push_back(&lesson);
        asked.push_back({lesson.id, lesson.startDate});
      }
    }
  }
  const auto states = teacher::teacherRollCallsDone(*a.session, asked);
  Json attendance = Json::array();
  {
    std::lock_guard lock(known.mutex);
    for (std::size_t i = 0; i < unknown.size(); ++i) {
      // A sheet that does not say is left out: the list names only roll calls
      // Pronote says are still to take.
      if (states[i] == true) {
        // Only "done" is cached; a sheet still to take is asked again on the next call, since it
        // may have been completed by then.
        known.done.insert(rollCallKey(unknown[i]->id, unknown[i]->startDate));
      } else if (states[i] == false) {
        attendance.push_back(pendingItem(*unknown[i]));
      }
    }
  }
  Json cahier = Json::array();
  for (const auto& lesson : candidates.lessonBooks) {
    cahier.push_back(pendingItem(lesson));
  }
  return {{"pendingAttendance", std::move(attendance)}, {"pendingCahier", std::move(cahier)}};
}

}  // namespace ardelle::data
