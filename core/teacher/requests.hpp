#pragma once
// The teacher-side function requests: each takes a signed-in session, sends
// its requests through the session's queue and maps the answers to records.
// None of them keeps state of its own, except the discussion requests, which
// keep the given discussion cache current.
#include <optional>
#include <string>
#include <vector>

#include "core/common/json.hpp"
#include "core/pronote/session.hpp"
#include "core/teacher/attendance.hpp"
#include "core/teacher/discussions.hpp"
#include "core/teacher/gradebook.hpp"
#include "core/teacher/lesson_book.hpp"
#include "core/teacher/lesson_resources.hpp"
#include "core/teacher/timetable.hpp"

namespace ardelle::teacher {

using pronote::Period;
using pronote::PronoteSession;

// Dates, week numbers and attachment links as this session reads them.
AnswerContext answerContext(const PronoteSession& session);
// {G, L, N} of the signed-in teacher's resource.
Json sessionResourceRef(const PronoteSession& session);
// {N, G, L} of a period.
Json periodRef(const Period& period);
const pronote::InstanceParameters& instanceOf(const PronoteSession& session);

// Timetable, classes and gradebook.
Timetable timetableFromWeek(PronoteSession& session, int weekNumber);
Timetable timetableFromIntervals(PronoteSession& session, DateTime start);
void parseTimetable(const PronoteSession& session, Timetable& timetable,
                    std::optional<bool> withCanceledClasses = std::nullopt);
std::vector<NamedEntity> teacherClassesFromTimetable(PronoteSession& session);
std::vector<NamedEntity> teacherClassesBootstrap(PronoteSession& session);
std::vector<NamedEntity> teacherClasses(PronoteSession& session, const Json& classRef,
                                        const Period& period);
std::vector<TeacherService> teacherServices(PronoteSession& session, const Json& classRef,
                                            const Period& period);
std::vector<NamedEntity> classStudents(PronoteSession& session, const Json& classRef,
                                       const Period& period);
GradePage teacherGrades(PronoteSession& session, const Json& classRef, const Period& period,
                        const Json& serviceRef);
GradePage teacherGradesDefault(PronoteSession& session, const Period& period);
ReportCard gradebook(PronoteSession& session, Period period, const Json& studentRef,
                     const Json& classRef);
std::string gradebookPDF(PronoteSession& session, const Period& period);

// Lesson book and attendance.
std::vector<LessonResource> resourcesFromIntervals(PronoteSession& session, DateTime from,
                                                   DateTime to);
LessonResource resource(PronoteSession& session, const std::string& resourceId);
std::vector<Homework> resourceAssignments(PronoteSession& session, const std::string& resourceId);
Json teacherCahierLoad(PronoteSession& session, const std::string& courseId, int weekNumber);
LessonBookSaveResult teacherCahierSave(PronoteSession& session, const LessonBookSave& save);
Json teacherAttendanceSheet(PronoteSession& session, const std::string& courseId, DateTime date);
void teacherAttendanceSave(PronoteSession& session, const AttendanceSave& save);
// Whether each course's roll call of that day is done, as its sheet says, in
// the order given: nullopt when the sheet does not say or Pronote refused that
// one sheet (other failures end the whole call). One Navigation, then one
// sheet request per course.
struct CourseDay {
  std::string courseId;
  DateTime day{};
};
std::vector<std::optional<bool>> teacherRollCallsDone(PronoteSession& session,
                                                      const std::vector<CourseDay>& courses);

// Messaging.
DiscussionList discussions(PronoteSession& session, DiscussionCache& cache);
// Reads the messages and stores them in the discussion (under the cache's lock).
DiscussionMessages discussionMessages(PronoteSession& session, DiscussionCache& cache,
                                      const DiscussionPtr& discussion, bool markAsRead = false);
void discussionSendMessage(PronoteSession& session, DiscussionCache& cache,
                           const DiscussionPtr& discussion, const std::string& content,
                           bool includeParentsAndStudents = false,
                           const std::optional<std::string>& replyMessageID = std::nullopt);
std::vector<Recipient> newDiscussionRecipients(PronoteSession& session, int kind);
void newDiscussion(PronoteSession& session, const std::string& subject, const std::string& content,
                   const std::vector<Recipient>& recipients);

}  // namespace ardelle::teacher
