/*
 * Carries lesson-book data between two JSON forms: the reading functions fill a record from a
 * server element or a timetable item, and the to_json overloads write it for the screen. Members
 * kept as Json pass through untyped and may be null.
 */
#pragma once
// Lesson-book resources (a course's published contents), their homework, and
// the per-lesson summaries the lesson-book screen lists.
#include <optional>
#include <string>
#include <vector>

#include "core/common/json.hpp"
#include "core/teacher/timetable.hpp"

namespace ardelle::teacher {

struct ResourceContent {
  std::string id;
  Json title;
  Json description;
  Json category;
  Json categoryText;
  std::vector<FileLink> files;
  Json themes;  // [{id, name, subject}]
  Json educativeValue;
};

struct LessonResource {
  std::string id;
  DateTime startDate{};
  DateTime endDate{};
  Subject subject;
  // Tells that the element had a deadline member. It is set apart from assignmentDeadline, so test
  // the optional itself before using the date.
  bool haveAssignment = false;
  std::optional<DateTime> assignmentDeadline;
  std::vector<std::string> teachers;
  std::vector<std::string> groups;
  Json backgroundColor;
  std::vector<ResourceContent> contents;
};
// The JSON library finds this overload by argument-dependent lookup, so it has to stay in the
// namespace of LessonResource.
void to_json(Json& j, const LessonResource& r);
LessonResource lessonResourceFrom(const Json& element, const AnswerContext& ctx);

struct Homework {
  std::string id;
  Subject subject;
  Json description;
  Json backgroundColor;
  Json done;
  DateTime deadline{};
  std::vector<FileLink> attachments;
  Json difficulty;
  Json length;
  Json themes;
  int returnKind = 0;
  bool canUpload = false;
  std::optional<FileLink> uploaded;
  Json resourceID;
};
void to_json(Json& j, const Homework& h);
Homework homeworkFrom(const Json& element, const AnswerContext& ctx);

struct LessonSummary {
  std::string id;
  std::string courseId;
  int weekNumber = 0;
  DateTime startDate{};
  DateTime endDate{};
  std::optional<Subject> subject;
  Json backgroundColor;
  std::vector<std::string> teachers;
  std::vector<std::string> groups;
  std::vector<std::string> classrooms;
  bool hasResource = false;
};
void to_json(Json& j, const LessonSummary& s);
LessonSummary lessonSummaryFrom(const TimetableItem& item);

}  // namespace ardelle::teacher
