#pragma once
// Shared reading of the school's state for the teacher functions: courses of
// a week, entity references and typed values in the instance's answer shapes.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "sim/functions/function_table.hpp"
#include "sim/school.hpp"

namespace pronote_sim {

// {_T: t, V: v}
Json typed(int t, Json v);
// A list as answers carry it: {_T: 24, V: [...]}
Json listOf(Json items);
Json ref(const Json& id, int kind, const Json& label);
// Reads a list given plain or wrapped in {_T, V}.
Json plainList(const Json& v);
// Reads {_T, V} or a plain value.
Json unwrap(const Json& v);

// A course of the teacher's week, already resolved.
struct Course {
  std::string id;    // "<week>-<slot>"
  std::string kind;  // lesson, activity, detention
  int week = 0;
  int day = 0;  // 0 = Monday
  int block = 0;
  int length = 1;
  Json service;  // lessons: the service record
  Json subject;  // lessons: the subject record
  Json group;    // lessons: the class or group record
  std::string room;
  std::string teacher;  // empty = the signed-in teacher
  bool canceled = false;
  bool exempted = false;
  std::string status;
  Json extra;  // activity or detention record
};

Day weekMonday(const School& school, int week);
std::vector<Course> weekCourses(const Json& state, const School& school, int week);
std::optional<Course> findCourse(const Json& state, const School& school, const std::string& id);
// The course's start and end as "dd/mm/yyyy hh:mm:ss".
std::string courseStart(const Json& state, const School& school, const Course& c);
std::string courseEnd(const Json& state, const School& school, const Course& c);
int coursePlace(const Json& state, const Course& c);

const Json* findById(const Json& list, const std::string& id);
const Json* findStudent(const Json& state, const std::string& id);
// Students of a class or group, in name order.
std::vector<Json> classStudents(const Json& state, const std::string& classId);

// "d/m/yyyy[ h:m:s]" as the client writes request dates; nullopt when unreadable.
std::optional<Day> readRequestDate(const std::string& text);
// The id member N of an entity reference, "" when absent.
std::string refId(const Json& data, const char* member);
std::string teacherName(CallContext& c);
std::string teacherId(CallContext& c);
std::string newId(Json& state, const char* prefix);
// Removes the matching elements of a list; returns how many went.
std::size_t eraseWhere(Json& list, const std::function<bool(const Json&)>& match);

// Lesson-book entries and roll calls already made for the past courses of
// the current and previous weeks, up to today.
void seedLessonBook(Json& state, const School& school, const Day& today);
void seedAttendance(Json& state, const School& school, const Day& today);

}  // namespace pronote_sim
