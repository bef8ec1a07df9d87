/*
 * Turns Pronote's roll-call answer into the sheet for the attendance screen, and the screen's
 * record back into the data of a save request. On the way in, attendanceSheetFrom first finds
 * which column id stands for which observation, then holds each student's own columns against
 * those ids to set flags and count absences; rollCallDoneFrom reads the done mark separately. On
 * the way out, from_json checks the record and fills an AttendanceSave, whose week number has to
 * be set before attendanceSaveData builds the request. No state is kept between calls.
 */
#include "core/teacher/attendance.hpp"

#include <cstdint>
#include <limits>
#include <stdexcept>

#include "core/common/text.hpp"
#include "core/pronote/answer_reader.hpp"
#include "core/pronote/encodings.hpp"
#include "core/teacher/save_record.hpp"

namespace ardelle::teacher {

// The answer readers, used throughout the mappers.
using namespace pronote::answers;
namespace {

// An entry without a G reads as -1, which is none of the attendance kinds, so it cannot raise a
// flag.
bool holdsKind(const Json& studentColumns, int kind) {
  for (const auto& c : studentColumns) {
    if (intAt(c, "G", -1) == kind) {
      return true;
    }
  }
  return false;
}

// Observations share the single kind 45, so one is told from another by the column's N and not by
// its G.
bool holdsId(const Json& studentColumns, const std::string& id) {
  for (const auto& c : studentColumns) {
    if (textAt(c, "N") == id) {
      return true;
    }
  }
  return false;
}

// The N of the first observation column whose label holds the word, or "".
std::string observationColumn(const Json& sheetColumns, std::string_view word) {
  // The label is folded before the search but the word is not, so the word has to be passed in
  // lower case. Columns of other kinds are skipped even when their label holds the word.
  for (const auto& c : sheetColumns) {
    if (intAt(c, "G", -1) != attendance_kind::kObservation) {
      continue;
    }
    if (text::foldCase(textAt(c, "L")).find(word) != std::string::npos) {
      return textAt(c, "N");
    }
  }
  return "";
}

}  // namespace

Json attendanceSheetFrom(const Json& data) {
  const Json& sheetColumns = listOf(data, "ListeColonnes");
  struct Observation {
    const char* flag;
    std::string column;
  };
  // The ids are looked up once, ahead of the loop over the students. One column can serve two
  // flags when its label holds both words.
  std::vector<Observation> observations{
      {"observations", observationColumn(sheetColumns, "observation")},
      {"encouragements", observationColumn(sheetColumns, "encouragement")},
      {"leconNonApprise", observationColumn(sheetColumns, "leçon")},
      {"oubliMateriel", observationColumn(sheetColumns, "matériel")},
      {"travailNonFait", observationColumn(sheetColumns, "travail")},
  };
  // "carte" is tried when no observation label holds "carnet". If neither is found the id stays
  // empty and defautsCarnet is false for the whole class.
  std::string carnet = observationColumn(sheetColumns, "carnet");
  if (carnet.empty()) {
    carnet = observationColumn(sheetColumns, "carte");
  }
  observations.push_back({"defautsCarnet", carnet});

  // Some instances spell the student list with a capital, as they do the
  // class list; the lower-case member wins when both are there.
  const std::string_view studentList =
      member(data, "listeEleves") != nullptr ? "listeEleves" : "ListeEleves";
  Json students = Json::array();
  int absent = 0;
  for (const auto& s : listOf(data, studentList)) {
    const Json& own = listOf(s, "listeColonnes");
    Json flags{{"absence", holdsKind(own, attendance_kind::kAbsence)},
               {"retard", holdsKind(own, attendance_kind::kLateness)},
               {"infirmerie", holdsKind(own, attendance_kind::kInfirmary)},
               {"punition", holdsKind(own, attendance_kind::kPunishment)},
               {"exclusion", holdsKind(own, attendance_kind::kExclusion)},
               {"dispense", holdsKind(own, attendance_kind::kExemption)}};
    // A column that was not found has an empty id; testing for that first keeps it from matching
    // an entry whose own N reads as empty.
    for (const auto& o : observations) {
      flags[o.flag] = !o.column.empty() && holdsId(own, o.column);
    }
    // Kind 13 alone lowers the present count: a student who is late or excused from class
    // activities still counts as present unless an absence is held as well.
    if (flags["absence"].get<bool>()) {
      ++absent;
    }

    Json events = Json::array();
    for (const auto& e : listOf(s, "ListeAbsences")) {
      Json tab = Json::array();
      if (const Json* t = member(e, "tabAbs"); t != nullptr && t->is_array()) {
        for (const auto& x : *t) {
          tab.push_back({{"N", textAt(x, "N")},
                         {"C", textAt(x, "C")},
                         {"place", intAt(x, "place", 0)},
                         {"raison", intAt(x, "raison", 0)}});
        }
      }
      // The capitalised member wins when it is there, even if its value is 0; with neither
      // spelling the place is 0.
      auto place = [&](const char* upper, const char* lower) {
        if (member(e, upper) != nullptr) {
          return intAt(e, upper, 0);
        }
        return intAt(e, lower, 0);
      };
      Json ev{{"id", textAt(e, "N")},
              {"type", intAt(e, "G", 0)},
              {"placeDebut", place("PlaceDebut", "placeDebut")},
              {"placeFin", place("PlaceFin", "placeFin")},
              {"open", boolAt(e, "EstOuverte", false)},
              {"tabAbs", std::move(tab)}};
      // Passed on in the form it came in, and left out when missing, so that no delay differs from
      // a delay of 0.
      if (const Json* d = member(e, "dureeRetard")) {
        ev["retardMinutes"] = *d;
      }
      events.push_back(std::move(ev));
    }
    Json student{{"id", textAt(s, "N")},
                 {"name", textAt(s, "L")},
                 {"kind", intAt(s, "G", 4)},
                 {"flags", std::move(flags)}};
    // An empty text and false both mean that there is no reason to show, so the member is left out
    // for them; other values, true included, pass unchanged.
    if (const Json* r = member(s, "motifAbsentAuPrecedentCoursJournee");
        r != nullptr && !(r->is_string() && r->get<std::string>().empty()) &&
        !(r->is_boolean() && !r->get<bool>())) {
      student["previousAbsenceReason"] = *r;
    }
    student["events"] = std::move(events);
    students.push_back(std::move(student));
  }

  Json columns = Json::array();
  for (const auto& c : sheetColumns) {
    // A column is active unless A is explicitly false. The member test has to come first, because
    // indexing a const Json with a missing key is undefined.
    Json col{
        {"id", textAt(c, "N")},
        {"type", intAt(c, "G", 0)},
        {"label", textAt(c, "L")},
        {"active", !(member(c, "A") != nullptr && c["A"].is_boolean() && !c["A"].get<bool>())}};
    if (const Json* g = member(c, "genreObservation")) {
      col["genreObservation"] = *g;
    }
    columns.push_back(std::move(col));
  }
  // Derived from the array built above, so the counts agree with the list: 30 students with 2
  // absent give 28 present.
  const auto total = static_cast<int>(students.size());
  Json sheet = Json::object();
  sheet["students"] = std::move(students);
  // A fixed value, not read from the answer; the real mark comes from rollCallDoneFrom, which can
  // also say that it is unknown.
  sheet["appelDone"] = false;
  sheet["presentCount"] = total - absent;
  sheet["totalCount"] = total;
  sheet["saveMetadata"] = {{"placeSaisieDebut", intAt(data, "PlaceSaisieDebut", 0)},
                           {"placeSaisieFin", intAt(data, "PlaceSaisieFin", 0)},
                           {"columns", std::move(columns)},
                           {"defaultRetardMinutes", intAt(data, "DureeRetard", 5)}};
  return sheet;
}

// A value that is not a boolean counts as not said, so callers can tell "not done" from "unknown".
std::optional<bool> rollCallDoneFrom(const Json& data) {
  const Json* done = member(data, "appelFait");
  if (done == nullptr || !done->is_boolean()) {
    return std::nullopt;
  }
  return done->get<bool>();
}

// Numbers are written without leading zeros and the time of day is dropped: 5 March 2025 at 14:30
// gives "5/3/2025 0:0:0".
std::string dayRequestText(DateTime date) {
  const LocalParts p = partsOf(date);
  return std::to_string(p.day) + "/" + std::to_string(p.month) + "/" + std::to_string(p.year) +
         " 0:0:0";
}

// Members are checked one after the other and the first fault throws, which can leave the record
// partly filled. The week number is not read here and keeps its earlier value.
void from_json(const Json& j, AttendanceSave& s) {
  namespace rec = save_record;
  if (!j.is_object()) {
    throw std::invalid_argument("l'enregistrement doit être un objet");
  }
  s.courseId = textOf(&rec::required(j, "courseId", ""));
  if (s.courseId.empty()) {
    throw std::invalid_argument("le membre « courseId » doit être un texte");
  }
  s.appelFait = rec::requiredBool(j, "appelFait", "");
  const Json& date = rec::required(j, "date", "");
  std::optional<DateTime> d;
  // The date may come as the {"$date": …} object that dateToJson writes or as a plain text. The
  // object form throws from dateFromJson itself when malformed; other unreadable values leave d
  // empty for the check below.
  if (isDateJson(date)) {
    d = dateFromJson(date);
  } else if (date.is_string()) {
    d = readArgumentDate(date.get<std::string>());
  }
  if (!d) {
    throw std::invalid_argument("le membre « date » n'est pas une date");
  }
  s.date = *d;
  // The bounds are those of int because both places are cast down to it from a wider integer.
  constexpr std::int64_t kMin = std::numeric_limits<int>::min();
  constexpr std::int64_t kMax = std::numeric_limits<int>::max();
  s.placeSaisieDebut = static_cast<int>(rec::requiredInt(j, "placeSaisieDebut", "", kMin, kMax));
  s.placeSaisieFin = static_cast<int>(rec::requiredInt(j, "placeSaisieFin", "", kMin, kMax));
  // The roll call itself: an empty list is a roll call marked without
  // changes, a missing one is a fault of the sender.
  s.students = rec::requiredList(j, "students", "");
}

// Expects a record with its week number already set. The column and file lists go out empty; the
// changes travel in listeEleves.
Json attendanceSaveData(const AttendanceSave& save, int blocksPerDay, const Json& teacherRef) {
  Json data = Json::object();
  data["cours"] = {{"N", save.courseId}, {"G", 0}};
  data["appelFait"] = save.appelFait;
  data["numeroSemaine"] = save.weekNumber;
  data["placeSaisieDebut"] = save.placeSaisieDebut;
  data["placeSaisieFin"] = save.placeSaisieFin;
  // Places run on across the days of the week, so the remainder is the block within its day: with
  // 10 blocks a day, place 23 gives 3. The test keeps a grid of 0 blocks from dividing by zero.
  data["placeCours"] =
      blocksPerDay > 0 ? save.placeSaisieDebut % blocksPerDay : save.placeSaisieDebut;
  // Both ends are included, hence the 1: places 23 to 24 last 2 blocks.
  data["dureeCours"] = save.placeSaisieFin - save.placeSaisieDebut + 1;
  data["professeur"] = teacherRef;
  data["date"] = pronote::typedValue(pronote::value_type::kDate, dayRequestText(save.date));
  data["listeColonnes"] = Json::array();
  data["listeEleves"] = save.students;
  data["listeFichiers"] = Json::array();
  return data;
}

}  // namespace ardelle::teacher
