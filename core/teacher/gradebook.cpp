/*
 * Maps Pronote's answers about classes, services, grades and report cards to plain records, and
 * writes those records out again as JSON with English member names. Reading is lenient: many
 * absent members take a default, while a coefficient too large for a long is refused with an
 * exception. gradePageFrom must read the students before the assignments, because a grade's
 * notInClass flag depends on arrival days gathered from the students. keepPeriodAssignments then
 * narrows a page that has already been built. Values that may come as text or number stay as Json
 * in the records, and averageOf converts report card averages to doubles.
 */
#include "core/teacher/gradebook.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>
#include <regex>

#include "core/common/text.hpp"
#include "core/pronote/answer_reader.hpp"
#include "core/teacher/date_time.hpp"

namespace ardelle::teacher {

// The answer readers, used throughout the mappers.
using namespace pronote::answers;

void to_json(Json& j, const NamedEntity& e) {
  j = Json{{"id", e.id}, {"name", e.name}, {"kind", e.kind}};
}

// Reads the names that to_json writes, not Pronote's N, L and G. A missing kind becomes 0 here,
// whereas namedEntityFrom lets its caller choose the default.
void from_json(const Json& j, NamedEntity& e) {
  e.id = textAt(j, "id");
  e.name = textAt(j, "name");
  e.kind = static_cast<int>(intAt(j, "kind", 0));
}

NamedEntity namedEntityFrom(const Json& el, int defaultKind) {
  return {textAt(el, "N"), textAt(el, "L"), static_cast<int>(intAt(el, "G", defaultKind))};
}

// The first name that is present wins even if its list is empty, so later names are alternative
// spellings and their lists are not merged. With names {"a", "b"}, an empty "a" and a filled "b",
// the result is empty. The order of the names is therefore a priority.
std::vector<NamedEntity> namedEntitiesFrom(const Json& data,
                                           std::initializer_list<std::string_view> names,
                                           int defaultKind) {
  std::vector<NamedEntity> out;
  for (auto n : names) {
    if (member(data, n) == nullptr) {
      continue;
    }
    for (const auto& el : listOf(data, n)) {
      out.push_back(namedEntityFrom(el, defaultKind));
    }
    break;
  }
  return out;
}

void to_json(Json& j, const TeacherService& s) {
  j = Json{{"id", s.id}, {"name", s.name}, {"subject", s.subject}, {"teacher", s.teacher}};
}

std::vector<TeacherService> teacherServicesFrom(const Json& data) {
  std::vector<TeacherService> out;
  const Json* list = nullptr;
  // Same priority rule as namedEntitiesFrom. If none of the names is present, list ends as nullptr
  // and that is what asList receives.
  for (auto n : {"services", "listeServices", "ListeServices"}) {
    if ((list = member(data, n)) != nullptr) {
      break;
    }
  }
  for (const auto& el : asList(list)) {
    TeacherService s{textAt(el, "N"), textAt(el, "L"), "", ""};
    if (const Json* v = path(el, {"matiere", "V", "L"})) {
      s.subject = textOf(v);
    } else if (const Json* w = path(el, {"Matiere", "V", "L"})) {
      s.subject = textOf(w);
    } else {
      // A service without a subject of its own is labelled with the service's name, so subject
      // repeats name. The teacher below has no such fallback and stays empty.
      s.subject = textAt(el, "L");
    }
    if (const Json* v = path(el, {"professeur", "V", "L"})) {
      s.teacher = textOf(v);
    } else if (const Json* w = path(el, {"Professeur", "V", "L"})) {
      s.teacher = textOf(w);
    }
    out.push_back(std::move(s));
  }
  return out;
}

namespace {

// Returns a copy, so the result does not depend on the answer staying alive. The fallback is taken
// when unwrap yields no value, not when the value is merely empty or zero.
Json unwrappedOr(const Json& object, std::string_view name, Json fallback) {
  const Json* v = unwrap(member(object, name));
  if (v != nullptr) {
    return *v;
  }
  return fallback;
}

std::string unwrappedLabel(const Json& object, std::string_view name) {
  const Json* v = unwrap(member(object, name));
  return v != nullptr ? textAt(*v, "L") : "";
}

const Json& unwrappedList(const Json& object, std::string_view name) {
  return asList(unwrap(member(object, name)));
}

// The braces fill GradePeriod by position: id, name, kind, active, closed. Reordering the struct's
// fields would silently swap the two flags here.
GradePeriod gradePeriodFrom(const Json& p) {
  return {textAt(p, "N"), textAt(p, "L"), static_cast<int>(intAt(p, "G", 2)), boolAt(p, "A", false),
          boolAt(p, "estEvaluationCloturee", false)};
}

}  // namespace

void to_json(Json& j, const GradePeriod& p) {
  j = Json{
      {"id", p.id}, {"name", p.name}, {"kind", p.kind}, {"active", p.active}, {"closed", p.closed}};
}

GradePage gradePageFrom(const Json& data) {
  GradePage page;
  const Json* sp = unwrap(member(data, "service"));
  // One branch is an existing object and the other a temporary, so the expression makes a copy
  // whose life is extended by the reference. Without a service, the reads below run on an empty
  // object and take their defaults.
  const Json& s = sp != nullptr ? *sp : Json::object();
  page.service.name = textAt(s, "L");
  page.service.id = textAt(s, "N");
  if (const Json* m = unwrap(member(s, "matiere"))) {
    page.service.subjectName = textAt(*m, "L");
    page.service.subjectId = textAt(*m, "N");
    page.service.subjectColor = textAt(*m, "couleur");
  }
  page.service.teacher = unwrappedLabel(s, "professeur");
  page.service.className = unwrappedLabel(s, "classe");
  // The default is the text "1", not the number, and a value that is present keeps the type
  // Pronote gave it. Readers of coefficient, scale and rounding must accept both.
  page.service.coefficient = unwrappedOr(s, "coefficientGeneral", "1");

  // Arrival day of each student in the class, for notInClass.
  std::map<std::string, CalendarDay> arrivals;
  for (const auto& st : unwrappedList(data, "listeEleves")) {
    GradeStudent g;
    g.id = textAt(st, "N");
    g.name = textAt(st, "L");
    g.position = member(st, "P") != nullptr ? st["P"] : Json(0);
    g.specialNeeds = passAt(st, "projetsAccompagnement");
    const Json* cls = unwrap(member(st, "classe"));
    g.className = cls != nullptr ? textAt(*cls, "L") : "";
    if (cls != nullptr) {
      // Only the first start date of the class counts. When it is missing or cannot be read, the
      // student gets no entry in arrivals, and notInClass stays false for all their grades.
      const Json& starts = unwrappedList(*cls, "datesDebut");
      if (!starts.empty()) {
        if (auto d = readDayMonthYear(textOf(&unwrap(starts.front())))) {
          arrivals[g.id] = *d;
        }
      }
    }
    page.students.push_back(std::move(g));
  }

  for (const auto& a : unwrappedList(data, "listeDevoirs")) {
    Assignment as;
    as.id = textAt(a, "N");
    as.date = textOf(unwrap(member(a, "date")));
    as.name = textAt(a, "commentaire");
    as.scale = unwrappedOr(a, "bareme", "20");
    as.coefficient = unwrappedOr(a, "coefficient", "1");
    as.isLocked = boolAt(a, "verrouille", false);
    as.publicationDate = unwrappedOr(a, "datePublication", nullptr);
    // An assignment may belong to several classes that share periods. Names are gathered once
    // each, in the order first met: two classes that both list "Trimestre 1" give a single
    // "Trimestre 1". The comparison here is exact, while keepPeriodAssignments ignores case.
    for (const auto& c : unwrappedList(a, "listeClasses")) {
      for (const auto& p : unwrappedList(c, "listePeriodes")) {
        std::string name = textAt(p, "L");
        if (std::find(as.periodNames.begin(), as.periodNames.end(), name) == as.periodNames.end()) {
          as.periodNames.push_back(std::move(name));
        }
      }
    }
    // Read once per assignment, outside the grade loop. If the date cannot be read this is empty,
    // and no grade of the assignment is marked notInClass.
    const auto assignmentDay = readDayMonthYear(as.date);
    for (const auto& e : unwrappedList(a, "listeEleves")) {
      StudentGrade g;
      g.studentId = textAt(e, "N");
      g.studentName = textAt(e, "L");
      g.value = unwrappedOr(e, "Note", "");
      auto arrival = arrivals.find(g.studentId);
      // Strictly before: an assignment of 8 January is marked for a student who arrived on 10
      // January, but one of 10 January is not. A student who is missing from the page's student
      // list has no arrival day and is not marked.
      g.notInClass = assignmentDay && arrival != arrivals.end() && *assignmentDay < arrival->second;
      as.grades.push_back(std::move(g));
    }
    page.assignments.push_back(std::move(as));
  }

  for (const auto& c : unwrappedList(data, "listeClasses")) {
    GradeClass gc;
    gc.id = textAt(c, "N");
    gc.name = textAt(c, "L");
    gc.kind = static_cast<int>(intAt(c, "G", 1));
    // defaultPeriod stays unset unless the unwrapped value is an object, so to_json can leave the
    // member out rather than write a blank period.
    if (const Json* d = unwrap(member(c, "periodeParDefaut")); d != nullptr && d->is_object()) {
      gc.defaultPeriod = gradePeriodFrom(*d);
    }
    for (const auto& p : unwrappedList(c, "listePeriodes")) {
      gc.periods.push_back(gradePeriodFrom(p));
    }
    page.classes.push_back(std::move(gc));
  }

  page.defaultScale = unwrappedOr(data, "baremeParDefaut", "20");
  // The rounding settings come from the first period of the service, whatever period is being
  // viewed. A service without periods rounds by "1" for both the student and the class.
  const Json& servicePeriods = unwrappedList(s, "listePeriodes");
  const Json& first = servicePeriods.empty() ? Json::object() : servicePeriods.front();
  page.roundingStudent = unwrappedOr(first, "arrondiEleve", "1");
  page.roundingClass = unwrappedOr(first, "arrondiClasse", "1");
  return page;
}

// The Json fields would otherwise start as null, so they get the same text defaults that
// gradePageFrom uses. rawKeys is set to an empty list rather than left unset, which makes to_json
// write "_rawKeys": [].
GradePage emptyGradePage() {
  GradePage page;
  page.service.coefficient = "1";
  page.defaultScale = "20";
  page.roundingStudent = "1";
  page.roundingClass = "1";
  page.rawKeys = std::vector<std::string>{};
  return page;
}

// Changes the page in place and touches nothing but its assignments. If the name matches no
// period, what remains is the assignments that have no period at all. Both sides are case-folded,
// so "TRIMESTRE 1" keeps an assignment listed under "Trimestre 1".
void keepPeriodAssignments(GradePage& page, const std::string& periodName) {
  const std::string wanted = text::foldCase(periodName);
  std::erase_if(page.assignments, [&](const Assignment& a) {
    if (a.periodNames.empty()) {
      return false;
    }
    return std::none_of(a.periodNames.begin(), a.periodNames.end(),
                        [&](const std::string& n) { return text::foldCase(n) == wanted; });
  });
}

void to_json(Json& j, const GradePage& p) {
  j = Json::object();
  j["service"] = Json{{"name", p.service.name},
                      {"id", p.service.id},
                      {"subject",
                       {{"name", p.service.subjectName},
                        {"id", p.service.subjectId},
                        {"color", p.service.subjectColor}}},
                      {"teacher", p.service.teacher},
                      {"className", p.service.className},
                      {"coefficient", p.service.coefficient}};
  Json assignments = Json::array();
  for (const auto& a : p.assignments) {
    Json grades = Json::array();
    for (const auto& g : a.grades) {
      grades.push_back({{"studentId", g.studentId},
                        {"studentName", g.studentName},
                        {"value", g.value},
                        {"notInClass", g.notInClass}});
    }
    Json ja{{"id", a.id},
            {"date", a.date},
            {"name", a.name},
            {"scale", a.scale},
            {"coefficient", a.coefficient},
            {"isLocked", a.isLocked}};
    // Null means absent for this field and for specialNeeds below, so the member is omitted
    // instead of being written as null.
    if (!a.publicationDate.is_null()) {
      ja["publicationDate"] = a.publicationDate;
    }
    ja["periodNames"] = a.periodNames;
    ja["grades"] = std::move(grades);
    assignments.push_back(std::move(ja));
  }
  j["assignments"] = std::move(assignments);
  Json students = Json::array();
  for (const auto& s : p.students) {
    Json js{{"id", s.id}, {"name", s.name}, {"position", s.position}};
    if (!s.specialNeeds.is_null()) {
      js["specialNeeds"] = s.specialNeeds;
    }
    js["className"] = s.className;
    students.push_back(std::move(js));
  }
  j["students"] = std::move(students);
  Json classes = Json::array();
  for (const auto& c : p.classes) {
    Json jc{{"id", c.id}, {"name", c.name}, {"kind", c.kind}};
    if (c.defaultPeriod) {
      // Written by hand instead of through GradePeriod's to_json, which would add the active and
      // closed flags that have no meaning for a default period.
      jc["defaultPeriod"] = {{"id", c.defaultPeriod->id},
                             {"name", c.defaultPeriod->name},
                             {"kind", c.defaultPeriod->kind}};
    }
    jc["periods"] = c.periods;
    classes.push_back(std::move(jc));
  }
  j["classes"] = std::move(classes);
  j["defaultScale"] = p.defaultScale;
  j["roundingSettings"] = {{"student", p.roundingStudent}, {"class", p.roundingClass}};
  // An unset rawKeys writes no member, while an empty list writes []. gradePageFrom leaves it
  // unset.
  if (p.rawKeys) {
    j["_rawKeys"] = *p.rawKeys;
  }
}

// Accepts a bare value or a wrapped one, as a number or a text. "15,5" becomes "15.5" and gives
// 15.5, while a text that does not start with a number, such as "Abs", gives not-a-number. Only
// the first comma is replaced, so "1,234,5" reads as 1.234.
double averageOf(const Json* value) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  const Json* v = unwrap(value);
  if (v == nullptr) {
    return kNaN;
  }
  if (v->is_number()) {
    return v->get<double>();
  }
  if (!v->is_string()) {
    return kNaN;
  }
  std::string s = v->get<std::string>();
  if (auto comma = s.find(','); comma != std::string::npos) {
    s[comma] = '.';
  }
  // The leading decimal number, as a browser's parseFloat reads it ("15.5/20" → 15.5).
  static const std::regex kNumber(R"(^\s*([+-]?(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?))");
  std::smatch m;
  if (!std::regex_search(s, m, kNumber)) {
    return kNaN;
  }
  // strtod sees just the part the pattern matched. Given the whole text it would also take forms
  // such as "inf" or hexadecimal, which the pattern keeps out.
  return std::strtod(m.str(1).c_str(), nullptr);
}

namespace {
// The leading decimal integer of Coefficient.V, 0 when there is none; a number
// too large for a long is refused, never converted.
long parseLeadingInt(const Json* value) {
  const Json* v = unwrap(value);
  if (v == nullptr) {
    return 0;
  }
  if (v->is_number()) {
    const double d = v->get<double>();
    if (std::isnan(d)) {
      return 0;
    }
    // Converting a double outside the range of long is undefined, so this check must come before
    // the cast. Where long has 64 bits, its maximum rounds up to 2^63 as a double, which no longer
    // fits, hence the strict comparison. Within range the fraction is dropped: 2.9 gives 2.
    if (!(d > static_cast<double>(std::numeric_limits<long>::min()) &&
          d < static_cast<double>(std::numeric_limits<long>::max()))) {
      throw MalformedAnswerError("ListeServices.Coefficient", "is outside the integer range");
    }
    return static_cast<long>(d);
  }
  if (!v->is_string()) {
    return 0;
  }
  const std::string& s = v->get_ref<const std::string&>();
  char* end = nullptr;
  // strtol leaves errno alone on success, so an old ERANGE from another call would look like an
  // overflow here unless it is cleared first.
  errno = 0;
  const long n = std::strtol(s.c_str(), &end, 10);
  if (errno == ERANGE) {
    throw MalformedAnswerError("ListeServices.Coefficient", "is outside the integer range");
  }
  // When no digits were read, end still points at the start of the text. "3,5" gives 3 and "abc"
  // gives 0.
  return end == s.c_str() ? 0 : n;
}
}  // namespace

ReportCard reportCardFrom(const Json& data) {
  ReportCard r;
  if (const Json* list = path(data, {"ObjetListeAppreciations", "V"})) {
    for (const auto& a : listOf(*list, "ListeAppreciations")) {
      r.overallAssessments.emplace_back(passAt(a, "Intitule"), passAt(a, "L"));
    }
  }
  r.graph = passAt(data, "graphe");
  if (r.graph.is_string()) {
    auto g = r.graph.get<std::string>();
    // The search is for two characters, a backslash followed by the letter n, not for a line
    // break, which is why two are erased. Only the first occurrence goes, and a graph that is not
    // a text passes through untouched.
    if (auto pos = g.find("\\n"); pos != std::string::npos) {
      g.erase(pos, 2);
    }
    r.graph = g;
  }
  for (const auto& s : listOf(data, "ListeServices")) {
    ReportCardSubject sub;
    // The subject is fetched through require, unlike the optional group, coefficient and averages
    // below. The dotted names passed along tell which part of the answer is concerned.
    sub.subject =
        subjectFrom(require(require(s, "Matiere", "ListeServices"), "V", "ListeServices.Matiere"));
    // path has confirmed both levels before they are indexed. Indexing a const Json by a missing
    // key is not defined behaviour, so the check has to stay.
    sub.subjectGroup = path(s, {"SurMatiere", "V"}) != nullptr ? s["SurMatiere"]["V"] : Json();
    sub.coef = parseLeadingInt(path(s, {"Coefficient", "V"}));
    sub.student = averageOf(path(s, {"MoyenneEleve", "V"}));
    sub.classOverall = averageOf(path(s, {"MoyenneClasse", "V"}));
    sub.max = averageOf(path(s, {"MoyenneSup", "V"}));
    sub.min = averageOf(path(s, {"MoyenneInf", "V"}));
    for (const auto& a : listOf(s, "ListeAppreciations")) {
      sub.assessments.push_back(textAt(a, "L"));
    }
    auto addTeacher = [&](const Json& t) {
      sub.teachers.push_back({textAt(t, "N"), textAt(t, "L"), 0});
    };
    // Teachers come from the elements as soon as ListeElements is present, even if it is empty;
    // the service's own list is read only when that member is absent. A teacher named under two
    // elements appears twice, since nothing removes duplicates.
    if (member(s, "ListeElements") != nullptr) {
      for (const auto& el : listOf(s, "ListeElements")) {
        for (const auto& t : listOf(el, "ListeProfesseurs")) {
          addTeacher(t);
        }
      }
    } else {
      for (const auto& t : listOf(s, "ListeProfesseurs")) {
        addTeacher(t);
      }
    }
    r.subjects.push_back(std::move(sub));
  }
  return r;
}

void to_json(Json& j, const ReportCard& r) {
  j = Json::object();
  Json overall = Json::array();
  for (const auto& [name, value] : r.overallAssessments) {
    overall.push_back({{"name", name}, {"value", value}});
  }
  j["overallAssessments"] = std::move(overall);
  j["graph"] = r.graph;
  Json subjects = Json::array();
  for (const auto& s : r.subjects) {
    Json teachers = Json::array();
    for (const auto& t : s.teachers) {
      teachers.push_back({{"name", t.name}, {"id", t.id}});
    }
    Json js{{"subject", s.subject}};
    if (!s.subjectGroup.is_null()) {
      js["subjectGroup"] = s.subjectGroup;
    }
    js["coef"] = s.coef;
    // An unknown average is still not-a-number here. JSON has no such number, and nlohmann's dump
    // writes it as null.
    js["averages"] = {
        {"student", s.student}, {"classOverall", s.classOverall}, {"max", s.max}, {"min", s.min}};
    js["assessments"] = s.assessments;
    js["teachers"] = std::move(teachers);
    subjects.push_back(std::move(js));
  }
  j["subjects"] = std::move(subjects);
  // reportCardFrom does not set url, so it is an empty text unless it was filled in after the
  // mapping.
  j["url"] = r.url;
}

}  // namespace ardelle::teacher
