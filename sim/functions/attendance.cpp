// Roll call: the attendance sheet of a course and its saving ("SaisieAbsences").
#include <algorithm>
#include <set>

#include "sim/functions/school_access.hpp"
#include "sim/instance.hpp"

namespace pronote_sim {
namespace {

using Kind = FunctionFailure::Kind;

// id and kind go to the client as N and G. For kinds other than 45 the kind alone identifies the
// column, which columnOfNewEvent relies on.
struct Column {
  const char* id;
  int kind;
  const char* label;
};
// Observation columns (45) are told apart by their id.
constexpr Column kColumns[] = {
    {"COL13", 13, "Absence"},
    {"COL14", 14, "Retard"},
    {"COL21", 21, "Passage à l'infirmerie"},
    {"COL41", 41, "Punition"},
    {"COL15", 15, "Exclusion de cours"},
    {"COL40", 40, "Dispense"},
    {"OBS1", 45, "Observation"},
    {"OBS2", 45, "Encouragements"},
    {"OBS3", 45, "Leçon non apprise"},
    {"OBS4", 45, "Oubli de matériel"},
    {"OBS5", 45, "Travail non fait"},
    {"OBS6", 45, "Défaut de carnet"},
};
// The kinds a save accepts. It must keep step with kColumns: a column whose kind is missing here
// would be shown, yet its events refused.
const std::set<int> kEventKinds = {13, 14, 21, 41, 15, 40, 45};
constexpr int kDefaultLateness = 5;

Course rollCallCourse(const Json& s, const School& school, const std::string& id) {
  auto course = findCourse(s, school, id);
  // Only lessons have a roll call; other kinds of course get the same answer as an unknown id.
  if (!course || course->kind != "lesson") {
    throw FunctionFailure(Kind::Signature, "Cours introuvable.");
  }
  return *course;
}

// A roll call names its teacher; it must be the one signed in.
void checkTeacher(CallContext& c, const char* member) {
  std::string prof = refId(c.data, member);
  // A request that names no teacher passes; only a different name is refused.
  if (!prof.empty() && prof != teacherId(c)) {
    throw FunctionFailure(Kind::Signature, "Vous n'êtes pas l'enseignant de ce cours.");
  }
}

Json& sheetState(Json& s, const std::string& courseId) {
  // Creates an empty sheet, not done, on first use, so opening the page is enough to store one.
  // The result refers into the school data, so changes through it are kept there.
  Json& a = s["attendance"];
  if (!a.contains(courseId)) {
    a[courseId] = {{"done", false}, {"events", Json::array()}};
  }
  return a[courseId];
}

// Builds the sheet from three sources: the fixed columns, the students of the course's group and
// the stored events. Events are kept in one list per course and sorted out by student here.
Json pageSaisieAbsences(CallContext& c) {
  std::string courseId = refId(c.data, "Ressource");
  checkTeacher(c, "Professeur");
  School& school = c.instance.school();
  return school.with([&](Json& s) {
    Course course = rollCallCourse(s, school, courseId);
    int first = coursePlace(s, course);
    // Both ends are inclusive: a course at place 4 with length 2 covers places 4 and 5.
    int last = first + course.length - 1;
    Json& state = sheetState(s, course.id);
    Json columns = Json::array();
    for (const auto& col : kColumns) {
      Json x = {{"N", col.id}, {"G", col.kind}, {"L", col.label}, {"A", true}};
      if (col.kind == 45) {
        x["genreObservation"] = 0;
      }
      columns.push_back(x);
    }
    Json students = Json::array();
    int i = 0;
    for (const auto& st : classStudents(s, course.group["id"])) {
      Json own = Json::array();
      Json events = Json::array();
      for (const auto& e : state["events"]) {
        if (e["studentId"] != st["id"]) {
          continue;
        }
        // One entry per event, naming the column it belongs to, next to the fuller record in
        // events.
        own.push_back({{"N", e.value("column", "")}, {"G", e["type"]}});
        Json ev = {{"N", e["id"]},
                   {"G", e["type"]},
                   {"PlaceDebut", e["placeDebut"]},
                   {"PlaceFin", e["placeFin"]},
                   {"EstOuverte", e.value("open", false)},
                   {"tabAbs", Json::array({{{"N", e["id"]},
                                            {"C", e.value("column", "")},
                                            {"place", e["placeDebut"]},
                                            {"raison", 0}}})}};
        // Present only on lateness events, as applyEventEdit stores it for type 14 alone.
        if (e.contains("dureeRetard")) {
          ev["dureeRetard"] = e["dureeRetard"];
        }
        events.push_back(ev);
      }
      Json w = {{"N", st["id"]},
                {"L", st["name"]},
                {"G", 4},
                {"listeColonnes", listOf(own)},
                {"ListeAbsences", listOf(events)}};
      // Gives the 3rd, 14th, 25th student and so on a reason for the previous course, since 3, 14
      // and 25 all leave 3 when divided by 11. It depends on list order, not on stored absences.
      if (++i % 11 == 3) {
        w["motifAbsentAuPrecedentCoursJournee"] =
            "Absent au cours précédent (motif non encore reçu)";
      }
      students.push_back(w);
    }
    return Json{{"PlaceSaisieDebut", first},
                {"PlaceSaisieFin", last},
                {"ListeColonnes", listOf(columns)},
                {"DureeRetard", kDefaultLateness},
                {"appelFait", state.value("done", false)},
                {"listeEleves", listOf(students)}};
  });
}

// Tries the name a, then b. A value that is not an integer counts as absent, so the second name or
// the fallback is used.
int intMember(const Json& o, const char* a, const char* b, int fallback) {
  for (const char* k : {a, b}) {
    auto it = o.find(k);
    if (it != o.end() && it->is_number_integer()) {
      return *it;
    }
  }
  return fallback;
}

// The event's id as the request gives it: a string or a number ("" when absent).
std::string eventIdOf(const Json& ev) {
  if (ev.contains("N") && ev["N"].is_string()) {
    return ev["N"].get<std::string>();
  }
  if (ev.contains("N") && ev["N"].is_number_integer()) {
    // Stored ids are strings, so a number is turned into text before it is compared.
    return std::to_string(ev["N"].get<long>());
  }
  return "";
}

// The column a new event of `type` goes to. A student holds one event of a
// kind per course (observations aside).
std::string columnOfNewEvent(const Json& ev, int type, const Json& events, const std::string& sid) {
  // Observations all share kind 45, so the request must say which column it means; OBS1 is taken
  // when it does not. They skip the duplicate check below.
  if (type == 45) {
    return ev.value("colonne", std::string("OBS1"));
  }
  std::string column;
  for (const auto& col : kColumns) {
    if (col.kind == type) {
      column = col.id;
    }
  }
  for (const auto& e : events) {
    // The list already reflects earlier edits of the same request. Deleting a student's absence
    // and then creating a new one passes, while creating two in a row is refused.
    if (e["studentId"] == sid && e["type"] == type) {
      throw FunctionFailure(Kind::Signature, "Cet évènement est déjà saisi pour cet élève.");
    }
  }
  return column;
}

// Applies one event of a student's roll-call edit (E: 1 creates, 3 deletes)
// to `events`, a copy of the sheet's; throws on anything it refuses.
void applyEventEdit(Json& s, Json& events, const std::string& sid, const Json& ev, int first,
                    int last) {
  int type = ev.value("G", 0);
  // Checked before the operation, so a deletion must carry a known G too. A missing G reads as 0,
  // which is not in the set.
  if (!kEventKinds.contains(type)) {
    throw FunctionFailure(Kind::Signature, "Type d'évènement inconnu.");
  }
  int op = ev.value("E", 0);
  std::string id = eventIdOf(ev);
  if (op == 3) {
    // Both the event id and the student must match, so an edit listed under one student cannot
    // remove another's event.
    if (eraseWhere(events, [&](const Json& e) { return e["id"] == id && e["studentId"] == sid; }) ==
        0) {
      throw FunctionFailure(Kind::Signature, "Évènement à supprimer introuvable.");
    }
    return;
  }
  if (op != 1) {
    throw FunctionFailure(Kind::Signature, "Opération inconnue sur un évènement.");
  }
  // Either spelling of the member is read. Without them the event spans the whole course.
  int from = intMember(ev, "placeDebut", "PlaceDebut", first);
  int to = intMember(ev, "placeFin", "PlaceFin", last);
  // For a course on places 4 to 5, the range 4 to 5 passes, while 4 to 6, 3 to 4 and 5 to 4 are
  // refused.
  if (from < first || to > last || from > to) {
    throw FunctionFailure(Kind::Signature, "Créneau hors du cours.");
  }
  std::string column = columnOfNewEvent(ev, type, events, sid);
  // With no counter stored yet, the first event becomes EV5001 and nextId is set to 5001, so the
  // next one becomes EV5002. The id and the stored counter must be raised by the same step.
  Json stored = {{"id", "EV" + std::to_string(s.value("nextId", 5000) + 1)},
                 {"studentId", sid},
                 {"type", type},
                 {"column", column},
                 {"placeDebut", from},
                 {"placeFin", to},
                 {"open", ev.value("ouverte", false)}};
  s["nextId"] = s.value("nextId", 5000) + 1;
  if (type == 14) {
    // Defaults to the 5 minutes announced by the page; 1 to 240 are accepted.
    int minutes = ev.value("dureeRetard", kDefaultLateness);
    if (minutes <= 0 || minutes > 240) {
      throw FunctionFailure(Kind::Signature, "Durée de retard invalide.");
    }
    stored["dureeRetard"] = minutes;
  }
  events.push_back(stored);
}

// Edits a copy of the event list and puts it back once every student and event has been accepted.
// The request holds changes, not the full sheet, so events it does not mention stay.
Json saisieAbsences(CallContext& c) {
  std::string courseId = refId(c.data, "cours");
  checkTeacher(c, "professeur");
  School& school = c.instance.school();
  return school.with([&](Json& s) {
    Course course = rollCallCourse(s, school, courseId);
    // Only the save refuses a canceled course; the page can still be opened.
    if (course.canceled) {
      throw FunctionFailure(Kind::Signature, "Le cours est annulé : appel impossible.");
    }
    int first = coursePlace(s, course);
    int last = first + course.length - 1;
    // The students of the course's group, gathered once so that each edited student can be checked
    // against them.
    std::set<std::string> members;
    for (const auto& st : classStudents(s, course.group["id"])) {
      members.insert(st["id"]);
    }
    // Check everything before changing anything: a refused roll call loses nothing.
    Json events = sheetState(s, course.id)["events"];
    for (const auto& st : plainList(c.data.value("listeEleves", Json::array()))) {
      std::string sid = st.value("N", "");
      if (!members.contains(sid)) {
        throw FunctionFailure(Kind::Signature, "Élève absent de ce cours : " + sid + ".");
      }
      for (const auto& ev : plainList(st.value("listeAbsences", Json::array()))) {
        applyEventEdit(s, events, sid, ev, first, last);
      }
    }
    // Reached only when nothing was refused, as each refusal throws out of the loops above.
    Json& state = sheetState(s, course.id);
    state["events"] = events;
    // Taken from each save: leaving appelFait out marks the roll call as not done, even if it was
    // done before.
    state["done"] = c.data.value("appelFait", false);
    return Json::object();
  });
}

}  // namespace

// Fills in finished roll calls for the current week's past lessons, with one absence, one lateness
// and one observation each. It writes the same event members as applyEventEdit, so the page and
// later edits treat both alike.
void seedAttendance(Json& s, const School& school, const Day& today) {
  int week = s.value("currentWeek", 1);
  int n = 0;
  for (const auto& c : weekCourses(s, school, week)) {
    if (c.kind != "lesson" || c.canceled) {
      continue;
    }
    // Strictly before today, so today's lessons are left for the user to call.
    if (weekMonday(school, week).plus(c.day).serial() >= today.serial()) {
      continue;
    }
    std::vector<Json> students = classStudents(s, c.group["id"]);
    if (students.size() < 3) {
      continue;
    }
    int first = coursePlace(s, c);
    int last = first + c.length - 1;
    // Counts only the courses that get a sheet, which keeps event ids distinct: the first uses
    // EV103 to EV105, the second EV106 to EV108.
    ++n;
    Json events = Json::array();
    events.push_back({{"id", "EV" + std::to_string(100 + 3 * n)},
                      {"studentId", students[n % students.size()]["id"]},
                      {"type", 13},
                      {"column", "COL13"},
                      {"placeDebut", first},
                      {"placeFin", last},
                      {"open", false}});
    events.push_back({{"id", "EV" + std::to_string(101 + 3 * n)},
                      {"studentId", students[(n + 5) % students.size()]["id"]},
                      {"type", 14},
                      {"column", "COL14"},
                      {"placeDebut", first},
                      {"placeFin", first},
                      {"open", false},
                      {"dureeRetard", 10}});
    events.push_back({{"id", "EV" + std::to_string(102 + 3 * n)},
                      {"studentId", students[(n + 9) % students.size()]["id"]},
                      {"type", 45},
                      {"column", "OBS3"},
                      {"placeDebut", first},
                      {"placeFin", last},
                      {"open", false}});
    // Replaces any sheet already stored for the course, in the shape sheetState creates.
    s["attendance"][c.id] = {{"done", true}, {"events", events}};
  }
}

// The handlers are local to this source, so this table is how requests reach them: one to open the
// sheet, one to save it.
void registerAttendanceFunctions(FunctionTable& table) {
  table.add("PageSaisieAbsences", {pageSaisieAbsences});
  table.add("SaisieAbsences", {saisieAbsences});
}

}  // namespace pronote_sim
