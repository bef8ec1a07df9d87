/*
 * Turns a Pronote timetable answer into typed items, writes them as JSON and removes cancelled
 * lessons from view. timetableFrom maps each course through timetableItemFrom, which computes an
 * end time when the answer has none, and sorts the result by start. parseTimetable is a separate
 * later step that changes the timetable in place, using the week numbers and block positions set
 * during mapping.
 */
#include "core/teacher/timetable.hpp"

#include <algorithm>
#include <map>
#include <regex>

#include "core/pronote/answer_reader.hpp"

namespace ardelle::teacher {

// The answer readers, used throughout the mappers.
using namespace pronote::answers;
namespace {

// Pronote's content kinds inside ListeContenus.
constexpr int kGroupKindClass = 1;
constexpr int kGroupKindGroup = 2;
constexpr int kTeacher = 3;
constexpr int kSubject = 16;
constexpr int kClassroom = 17;
constexpr int kPersonal = 34;

// Teachers, staff and rooms, listed the same way for lessons and detentions.
void addPersonOrRoom(TimetableItem& it, const Json& content) {
  // The default -1 matches no kind, so an entry without G is ignored, as are kinds not listed
  // here.
  switch (intAt(content, "G", -1)) {
    case kTeacher:
      it.teacherNames.push_back(textAt(content, "L"));
      break;
    case kPersonal:
      it.personalNames.push_back(textAt(content, "L"));
      break;
    case kClassroom:
      it.classrooms.push_back(textAt(content, "L"));
      break;
    default:
      break;
  }
}

}  // namespace

void to_json(Json& j, const Subject& s) {
  j = Json{{"id", s.id}, {"name", s.name}, {"inGroups", s.inGroups}};
}

Subject subjectFrom(const Json& entity) {
  return {textAt(entity, "N"), textAt(entity, "L"), boolAt(entity, "estServiceGroupe", false)};
}

// The value of is decides which members are written: activities and detentions return early with
// their own few, and anything else is written as a lesson.
void to_json(Json& j, const TimetableItem& it) {
  j = Json::object();
  j["is"] = it.is;
  j["id"] = it.id;
  putIfPresent(j, "backgroundColor", it.backgroundColor);
  putIfPresent(j, "notes", it.notes);
  j["startDate"] = dateToJson(it.startDate);
  j["endDate"] = dateToJson(it.endDate);
  j["blockLength"] = it.blockLength;
  j["blockPosition"] = it.blockPosition;
  j["weekNumber"] = it.weekNumber;
  if (it.is == "activity") {
    putIfPresent(j, "title", it.title);
    putIfPresent(j, "attendants", it.attendants);
    putIfPresent(j, "resourceTypeName", it.resourceTypeName);
    putIfPresent(j, "resourceValue", it.resourceValue);
    return;
  }
  if (it.is == "detention") {
    putIfPresent(j, "title", it.title);
    j["teacherNames"] = it.teacherNames;
    j["personalNames"] = it.personalNames;
    j["classrooms"] = it.classrooms;
    return;
  }
  j["kind"] = it.kind;
  if (it.status) {
    j["status"] = *it.status;
  }
  j["canceled"] = it.canceled;
  j["exempted"] = it.exempted;
  j["test"] = it.test;
  j["virtualClassrooms"] = it.virtualClassrooms;
  if (it.subject) {
    j["subject"] = *it.subject;
  }
  j["teacherNames"] = it.teacherNames;
  j["personalNames"] = it.personalNames;
  j["classrooms"] = it.classrooms;
  j["groupNames"] = it.groupNames;
  if (it.lessonResourceID) {
    j["lessonResourceID"] = *it.lessonResourceID;
  }
}

void to_json(Json& j, const Timetable& t) {
  j = Json::object();
  j["absences"] = t.absences;
  j["withCanceledClasses"] = t.withCanceledClasses;
  j["classes"] = t.classes;
}

// Finds the label of the course's last block and puts that time on the start's day. With 10 blocks
// a day, position 12 and length 2, the index is 12 % 10 + 2 - 1 = 3, so the fourth end time is
// used.
DateTime computedEndDate(DateTime start, int blockPosition, int blockLength,
                         const std::vector<std::string>& endings, int blocksPerDay) {
  if (endings.empty()) {
    throw MalformedAnswerError("General.ListeHeuresFin");
  }
  if (blocksPerDay <= 0) {
    throw MalformedAnswerError("General.PlacesParJour");
  }
  long index = static_cast<long>(blockPosition % blocksPerDay) + blockLength - 1;
  // A length of 0 at the first block of a day would give -1.
  index = std::max(index, 0L);
  const auto count = static_cast<long>(endings.size());
  // With 10 end times, index 10 becomes 10 % 9 = 1.
  if (index >= count) {
    // A course running past the day's last block wraps around; a single end
    // time leaves nothing to wrap onto, so that one is used.
    index = count > 1 ? index % (count - 1) : 0;
  }
  // Accepts "9h" as well as "9h30" or "9 h 30"; without minutes, the full hour is used.
  static const std::regex kEnding(R"(^\s*(\d{1,2})\s*h\s*(\d{1,2})?\s*$)");
  std::smatch m;
  const std::string& text = endings[static_cast<std::size_t>(index)];
  if (!std::regex_match(text, m, kEnding)) {
    throw MalformedAnswerError("General.ListeHeuresFin (unreadable end time)");
  }
  const LocalParts p = partsOf(start);
  const int minutes = m[2].matched ? std::stoi(m[2]) : 0;
  return makeDateTime(p.year, p.month, p.day, std::stoi(m[1]), minutes, p.second);
}

// Fills the fields shared by all three kinds, then tests for an activity, a detention and finally
// a lesson. The order matters: a course that carries both marks becomes an activity.
TimetableItem timetableItemFrom(const Json& c, const AnswerContext& ctx) {
  TimetableItem it;
  it.id = textOf(&require(c, "N", "ListeCours"));
  it.backgroundColor = passAt(c, "CouleurFond");
  it.notes = passAt(c, "memo");
  it.startDate = requireDate(ctx, c, "DateDuCours", "ListeCours");
  it.blockLength = static_cast<int>(intAt(c, "duree", 1));
  it.blockPosition = static_cast<int>(intAt(c, "place", 0));
  // An end date sent by Pronote takes precedence over the computed one.
  const Json* end = valueOf(member(c, "DateDuCoursFin"));
  if (end != nullptr && end->is_string()) {
    it.endDate = ctx.decodeDate(*end);
  } else {
    // blockPosition has already defaulted to 0, so a missing place must be caught here; otherwise
    // the end would silently be computed from the day's first block.
    if (member(c, "place") == nullptr) {
      throw MalformedAnswerError("ListeCours.place");
    }
    it.endDate = computedEndDate(it.startDate, it.blockPosition, it.blockLength, ctx.endings,
                                 ctx.blocksPerDay);
  }
  it.weekNumber = ctx.weekNumber(it.startDate);

  const Json& contents = listOf(c, "ListeContenus");
  if (boolAt(c, "estSortiePedagogique", false)) {
    it.is = "activity";
    it.title = passAt(c, "motif");
    it.attendants = passAt(c, "accompagnateurs");
    it.resourceTypeName = passAt(c, "strGenreRess");
    it.resourceValue = passAt(c, "strRess");
    return it;
  }
  // The presence of the member decides, whatever its value, even false or null.
  if (c.is_object() && c.contains("estRetenue")) {
    it.is = "detention";
    for (const auto& e : contents) {
      // The entry marked estHoraire supplies the detention's title and is not a person or room.
      if (member(e, "estHoraire") != nullptr) {
        it.title = passAt(e, "L");
        continue;
      }
      addPersonOrRoom(it, e);
    }
    return it;
  }
  it.is = "lesson";
  it.kind = static_cast<int>(intAt(c, "G", 0));
  if (const Json* s = member(c, "Statut"); s != nullptr && s->is_string()) {
    it.status = *s;
  }
  it.canceled = boolAt(c, "estAnnule", false);
  it.exempted = boolAt(c, "dispenseEleve", false);
  // Null when the course has no lesson-book entry; the test flag and the resource id below both
  // depend on it.
  const Json* cdt = path(c, {"cahierDeTextes", "V"});
  it.test = cdt != nullptr && boolAt(*cdt, "estDevoir", false);
  for (const auto& v : listOf(c, "listeVisios")) {
    it.virtualClassrooms.push_back(textAt(v, "url"));
  }
  for (const auto& e : contents) {
    switch (intAt(e, "G", -1)) {
      case kSubject:
        // The first subject wins; later ones are ignored.
        if (!it.subject) {
          it.subject = subjectFrom(e);
        }
        break;
      case kGroupKindClass:
      case kGroupKindGroup:
        it.groupNames.push_back(textAt(e, "L"));
        break;
      default:
        addPersonOrRoom(it, e);
        break;
    }
  }
  // The id is set only when AvecCdT is true as well: an entry alone is not enough.
  if (boolAt(c, "AvecCdT", false) && cdt != nullptr) {
    if (const Json* n = member(*cdt, "N")) {
      it.lessonResourceID = textOf(n);
    }
  }
  return it;
}

Timetable timetableFrom(const Json& data, const AnswerContext& ctx) {
  Timetable t;
  t.absences = passAt(data, "absences");
  // Without the member, cancelled lessons count as shown, which parseTimetable takes as its
  // default.
  t.withCanceledClasses = boolAt(data, "avecCoursAnnule", true);
  for (const auto& c : listOf(data, "ListeCours")) {
    t.classes.push_back(timetableItemFrom(c, ctx));
  }
  // Stable, so courses with the same start keep the order of the answer.
  std::stable_sort(t.classes.begin(), t.classes.end(),
                   [](const auto& a, const auto& b) { return a.startDate < b.startDate; });
  return t;
}

namespace {

// One pass over the items; true when it hid a cancelled lesson.
bool hideOneSuperposed(const std::vector<TimetableItem>& items, std::vector<bool>& hidden,
                       int blocksPerDay) {
  // Rebuilt on each pass, so blocks claimed by an item hidden earlier become free again. If
  // cancelled A holds blocks 2 and 3 and lesson B comes at block 3, this pass hides A and the next
  // gives block 3 to B.
  std::map<int, std::map<int, std::size_t>> grids;  // week → block → item
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (hidden[i]) {
      continue;
    }
    const auto& item = items[i];
    auto& grid = grids[item.weekNumber];
    const int first = item.blockPosition;
    int last = first + item.blockLength - 1;
    if (blocksPerDay > 0) {
      // Keeps a long course from spilling into the next day's blocks: with 10 blocks a day, a
      // course of length 4 at block 18 ends at 19 instead of 21.
      const int dayLast = (first / blocksPerDay) * blocksPerDay + blocksPerDay - 1;
      last = std::min(last, dayLast);
    }
    for (int b = first; b <= last; ++b) {
      auto occupied = grid.find(b);
      if (occupied == grid.end()) {
        grid[b] = i;
        continue;
      }
      // Gathers the current item and each distinct item on any of its blocks, not just the one
      // that was hit first. Blocks this item has already claimed are skipped.
      std::vector<std::size_t> collection{i};
      for (int k = first; k <= last; ++k) {
        auto o = grid.find(k);
        if (o == grid.end() || o->second == i) {
          continue;
        }
        if (std::find(collection.begin(), collection.end(), o->second) == collection.end()) {
          collection.push_back(o->second);
        }
      }
      // A cancelled lesson gives way only to something that is not one. The current item is first
      // in the collection, so it is hidden first if it is itself cancelled.
      const bool anyOther = std::any_of(collection.begin(), collection.end(),
                                        [&](auto x) { return !items[x].isCancelledLesson(); });
      auto cancelled = std::find_if(collection.begin(), collection.end(),
                                    [&](auto x) { return items[x].isCancelledLesson(); });
      if (anyOther && cancelled != collection.end()) {
        hidden[*cancelled] = true;
        // Stops at once, because the grid may still name the hidden item.
        return true;
      }
      // Nothing can be hidden in this clash, so the item claims no further blocks and the pass
      // moves on to the next one.
      break;
    }
  }
  return false;
}

}  // namespace

// An explicit choice overrides the timetable's own flag. When cancelled lessons are not wanted,
// all of them go; when they are, only those that share a block with another item are removed.
void parseTimetable(Timetable& timetable, int blocksPerDay,
                    std::optional<bool> withCanceledClasses) {
  const bool withCancelled = withCanceledClasses.value_or(timetable.withCanceledClasses);
  auto& items = timetable.classes;
  // Items are marked first and removed at the end, so the indices stored in the grids stay valid
  // throughout the passes.
  std::vector<bool> hidden(items.size(), false);
  if (!withCancelled) {
    for (std::size_t i = 0; i < items.size(); ++i) {
      hidden[i] = items[i].isCancelledLesson();
    }
  } else {
    // Each pass hides at most one item, so this ends after at most n passes.
    while (hideOneSuperposed(items, hidden, blocksPerDay)) {
    }
  }
  // Moves the remaining items across in their existing order, so the sorting by start is kept.
  std::vector<TimetableItem> kept;
  kept.reserve(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (!hidden[i]) {
      kept.push_back(std::move(items[i]));
    }
  }
  items = std::move(kept);
}

}  // namespace ardelle::teacher
