#pragma once
// Classes, services, students, the grade page of a class and service, and the
// report card: records and their reading from Pronote's answers.
#include <optional>
#include <string>
#include <vector>

#include "core/common/json.hpp"
#include "core/teacher/timetable.hpp"

namespace ardelle::teacher {

struct NamedEntity {
  std::string id;
  std::string name;
  int kind = 0;
};
void to_json(Json& j, const NamedEntity& e);
void from_json(const Json& j, NamedEntity& e);
// {id: N or "", name: L or "", kind: G or defaultKind}.
NamedEntity namedEntityFrom(const Json& element, int defaultKind);
// The first list among `names` that the data holds, each element as above.
std::vector<NamedEntity> namedEntitiesFrom(const Json& data,
                                           std::initializer_list<std::string_view> names,
                                           int defaultKind);

struct TeacherService {
  std::string id;
  std::string name;
  std::string subject;
  std::string teacher;
};
void to_json(Json& j, const TeacherService& s);
std::vector<TeacherService> teacherServicesFrom(const Json& data);

struct StudentGrade {
  std::string studentId;
  std::string studentName;
  Json value;  // a text such as "15,5" or a code, as Pronote writes it
  bool notInClass = false;
};

struct Assignment {
  std::string id;
  std::string date;
  std::string name;
  Json scale;
  Json coefficient;
  bool isLocked = false;
  Json publicationDate;  // null when absent
  std::vector<std::string> periodNames;
  std::vector<StudentGrade> grades;
};

struct GradeStudent {
  std::string id;
  std::string name;
  Json position;
  Json specialNeeds;
  std::string className;
};

struct GradePeriod {
  std::string id;
  std::string name;
  int kind = 2;
  bool active = false;
  bool closed = false;
};

struct GradeClass {
  std::string id;
  std::string name;
  int kind = 1;
  std::optional<GradePeriod> defaultPeriod;  // only id, name and kind are meaningful
  std::vector<GradePeriod> periods;
};

struct GradeService {
  std::string name;
  std::string id;
  std::string subjectName, subjectId, subjectColor;
  std::string teacher;
  std::string className;
  Json coefficient;
};

struct GradePage {
  GradeService service;
  std::vector<Assignment> assignments;
  std::vector<GradeStudent> students;
  std::vector<GradeClass> classes;
  Json defaultScale;
  Json roundingStudent;
  Json roundingClass;
  std::optional<std::vector<std::string>> rawKeys;  // only from the default page
};
void to_json(Json& j, const GradePage& p);
GradePage gradePageFrom(const Json& data);
// The page with every text empty that stands for "no grade page at all".
GradePage emptyGradePage();
// Keeps the assignments of that period (or of no period), ignoring case.
void keepPeriodAssignments(GradePage& page, const std::string& periodName);

struct ReportCardSubject {
  Subject subject;
  Json subjectGroup;
  long coef = 0;
  double student, classOverall, max, min;  // not-a-number when unknown
  std::vector<std::string> assessments;
  std::vector<NamedEntity> teachers;  // {name, id}
};

struct ReportCard {
  std::vector<std::pair<Json, Json>> overallAssessments;  // {name, value}
  Json graph;
  std::vector<ReportCardSubject> subjects;
  std::string url;
};
void to_json(Json& j, const ReportCard& r);
ReportCard reportCardFrom(const Json& data);
// Pronote's decimal comma: the first "," read as "."; not-a-number when unreadable.
double averageOf(const Json* value);

}  // namespace ardelle::teacher
