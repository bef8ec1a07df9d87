#pragma once
// The week's timetable: answer of "PageEmploiDuTemps" turned into items, and
// the pass that drops cancelled lessons hidden under a replacement.
#include <optional>
#include <string>
#include <vector>

#include "core/common/json.hpp"
#include "core/teacher/answer_context.hpp"

namespace ardelle::teacher {

struct Subject {
  std::string id;
  std::string name;
  bool inGroups = false;
};
void to_json(Json& j, const Subject& s);
// {id: N, name: L, inGroups: estServiceGroupe}.
Subject subjectFrom(const Json& entity);

struct TimetableItem {
  std::string is;  // "lesson", "activity" or "detention"
  std::string id;
  Json backgroundColor;  // as Pronote sends it; null when absent
  Json notes;
  DateTime startDate{};
  DateTime endDate{};
  int blockLength = 0;
  int blockPosition = 0;
  int weekNumber = 0;

  // activity and detention
  Json title;
  Json attendants;
  Json resourceTypeName;
  Json resourceValue;

  // lesson (teacherNames, personalNames, classrooms also for detentions)
  int kind = 0;
  std::optional<std::string> status;
  bool canceled = false;
  bool exempted = false;
  bool test = false;
  std::vector<std::string> virtualClassrooms;
  std::optional<Subject> subject;
  std::vector<std::string> teacherNames;
  std::vector<std::string> personalNames;
  std::vector<std::string> classrooms;
  std::vector<std::string> groupNames;
  std::optional<std::string> lessonResourceID;

  [[nodiscard]] bool isCancelledLesson() const { return is == "lesson" && canceled; }
};
void to_json(Json& j, const TimetableItem& item);

struct Timetable {
  Json absences;
  bool withCanceledClasses = true;
  std::vector<TimetableItem> classes;
};
void to_json(Json& j, const Timetable& t);

// One course of ListeCours.
TimetableItem timetableItemFrom(const Json& course, const AnswerContext& ctx);
// The answer's data member; items sorted by start, earliest first.
Timetable timetableFrom(const Json& data, const AnswerContext& ctx);

// End of a course without DateDuCoursFin, from the instance's block end times.
DateTime computedEndDate(DateTime start, int blockPosition, int blockLength,
                         const std::vector<std::string>& endings, int blocksPerDay);

// Filters the classes in place: with cancelled classes, superposed cancelled
// lessons are removed until none is left; without, every cancelled lesson goes.
void parseTimetable(Timetable& timetable, int blocksPerDay,
                    std::optional<bool> withCanceledClasses = std::nullopt);

}  // namespace ardelle::teacher
