// Lesson book: resources of a period, contents and homework, the editing page
// of a course and its saving ("SaisieCahierDeTextes").
#include <algorithm>
#include <map>

#include "sim/functions/school_access.hpp"
#include "sim/instance.hpp"

namespace pronote_sim {
namespace {

using Kind = FunctionFailure::Kind;

// Serves two purposes: it is sent as is to the editing page, and categoryOf looks up saved
// categories in it by "N". That id is a string, so a lookup has to compare text.
const Json kCategories = Json::array({{{"N", "1"}, {"G", 1}, {"L", "Cours"}},
                                      {{"N", "2"}, {"G", 2}, {"L", "Correction"}},
                                      {{"N", "3"}, {"G", 3}, {"L", "Devoir sur table"}},
                                      {{"N", "4"}, {"G", 4}, {"L", "Interrogation orale"}},
                                      {{"N", "5"}, {"G", 5}, {"L", "Travaux dirigés"}}});

// An attachment without a kind counts as kind 1. The result is already wrapped by listOf, so
// callers place it directly in their answer.
Json fileEntries(const Json& attachments) {
  Json out = Json::array();
  for (const auto& a : attachments) {
    out.push_back({{"N", a["id"]}, {"G", a.value("kind", 1)}, {"L", a["name"]}});
  }
  return listOf(out);
}

// A course is flagged as group teaching when its group has kind 2; a missing kind counts as 1, an
// ordinary class.
Json subjectWire(const Course& c) {
  return typed(24, {{"N", c.subject["id"]},
                    {"L", c.subject["name"]},
                    {"estServiceGroupe", c.group.value("kind", 1) == 2}});
}

// Optional fields fall back to neutral values, so a homework needs only its id, description and
// deadline stored. Whether work can be handed in is not stored but derived: return kind 0 gives
// false, any other value true. The entry is passed only to link the homework back to its id.
Json homeworkWire(const Course& c, const Json& entry, const Json& h) {
  return {{"N", h["id"]},
          {"Matiere", subjectWire(c)},
          {"descriptif", typed(21, h["description"])},
          {"CouleurFond", c.subject.value("color", "")},
          {"TAFFait", false},
          {"PourLe", typed(7, h["deadline"])},
          {"DonneLe", typed(7, h.value("givenDate", ""))},
          {"ListePieceJointe", fileEntries(h.value("attachments", Json::array()))},
          {"niveauDifficulte", h.value("difficulty", 0)},
          {"duree", h.value("duration", 0)},
          {"ListeThemes", listOf(Json::array())},
          {"genreRendu", h.value("returnKind", 0)},
          {"peuRendre", h.value("returnKind", 0) != 0},
          {"cahierDeTextes", typed(24, {{"N", entry["id"]}})}};
}

// One lesson-book entry as the reading pages show it; entryWire is the counterpart for the editing
// page and uses other fields. The contents and homework arrays must exist in the entry, even if
// empty, which openEntry and seedLessonBook both ensure.
Json resourceWire(const Json& s, const School& school, const Course& c, const Json& entry,
                  const std::string& teacher, bool withHomework) {
  Json contents = Json::array();
  for (const auto& ct : entry["contents"]) {
    contents.push_back({{"N", ct["id"]},
                        {"L", ct.value("title", "")},
                        {"descriptif", typed(21, ct["description"])},
                        {"categorie", typed(24, {{"N", ct["category"]["id"]},
                                                 {"G", ct["category"]["kind"]},
                                                 {"L", ct["category"].value("label", "")}})},
                        {"ListePieceJointe", fileEntries(ct.value("attachments", Json::array()))},
                        {"ListeThemes", listOf(Json::array())},
                        {"parcoursEducatif", ct.value("educationalPath", 0)}});
  }
  Json w = {{"N", entry["id"]},
            {"Date", typed(7, courseStart(s, school, c))},
            {"DateFin", typed(7, courseEnd(s, school, c))},
            {"Matiere", subjectWire(c)},
            {"listeProfesseurs", listOf(Json::array({{{"L", teacher}}}))},
            {"listeGroupes", listOf(Json::array({{{"N", c.group["id"]}, {"L", c.group["name"]}}}))},
            {"CouleurFond", c.subject.value("color", "")},
            {"listeContenus", listOf(contents)}};
  // Takes the deadline of the first homework in stored order, which need not be the earliest.
  // Without homework the field is absent. It is sent even when the homework itself isn't, so the
  // client can tell that there is some.
  if (!entry["homework"].empty()) {
    w["dateTAF"] = typed(7, entry["homework"][0]["deadline"]);
  }
  if (withHomework) {
    Json hw = Json::array();
    for (const auto& h : entry["homework"]) {
      hw.push_back(homeworkWire(c, entry, h));
    }
    w["ListeTravailAFaire"] = listOf(hw);
  }
  return w;
}

// Reads the [a..b] week range of a lesson-book request.
std::pair<int, int> weekRange(const Json& data) {
  // The value may come wrapped or missing; anything that isn't a string ends up as empty text,
  // which fails the bracket test below.
  Json v = unwrap(data.value("domaine", Json()));
  std::string t = v.is_string() ? v.get<std::string>() : "";
  auto open = t.find('['), close = t.find(']');
  if (open == std::string::npos || close == std::string::npos) {
    throw FunctionFailure(Kind::ServerError, "Paramètre domaine illisible.");
  }
  std::string inner = t.substr(open + 1, close - open - 1);
  try {
    // "[5..8]" leaves "5..8" and gives weeks 5 and 8; a single week such as "[7]" gives 7 twice.
    // The order and size of the range are left to the caller to check.
    auto dots = inner.find("..");
    if (dots == std::string::npos) {
      return {std::stoi(inner), std::stoi(inner)};
    }
    return {std::stoi(inner.substr(0, dots)), std::stoi(inner.substr(dots + 2))};
  } catch (const std::exception&) {
    // std::stoi throws on text without a number and on overflow; both become the same refusal as
    // missing brackets.
    throw FunctionFailure(Kind::ServerError, "Paramètre domaine illisible.");
  }
}

Json pageCahierDeTexte(CallContext& c) {
  // Plain variables, not a structured binding: the lambda below captures them.
  const std::pair<int, int> weeks = weekRange(c.data);
  const int from = weeks.first;
  const int to = weeks.second;
  // Bounds the loop below. Both ends are included, so a difference of 53 still allows 54 weeks: 1
  // to 54 passes, 1 to 55 is refused.
  if (to < from || to - from > 53) {
    throw FunctionFailure(Kind::ServerError, "Intervalle de semaines invalide.");
  }
  School& school = c.instance.school();
  std::string teacher = teacherName(c);
  return school.with([&](Json& s) {
    Json list = Json::array();
    for (int w = from; w <= to; ++w) {
      for (const auto& course : weekCourses(s, school, w)) {
        // Entries are keyed by course id. A course nobody has written anything for is skipped, so
        // the answer holds existing entries only, week by week.
        auto it = s["lessonBook"].find(course.id);
        if (it != s["lessonBook"].end()) {
          list.push_back(resourceWire(s, school, course, *it, teacher, false));
        }
      }
    }
    return Json{{"ListeCahierDeTextes", listOf(list)}};
  });
}

// The course a lesson-book resource belongs to.
std::optional<std::string> courseOfResource(const Json& s, const std::string& resourceId) {
  // Entries are stored under the course id, while the client sends the entry's own id, so this
  // walks the whole book and compares. The result is empty when nothing matches.
  for (auto& [courseId, entry] : s["lessonBook"].items()) {
    if (entry["id"] == resourceId) {
      return courseId;
    }
  }
  return std::nullopt;
}

Json donneesContenusCDT(CallContext& c) {
  std::string id = refId(c.data, "cahierDeTextes");
  bool homework = c.data.value("pourTAF", false);
  School& school = c.instance.school();
  std::string teacher = teacherName(c);
  return school.with([&](Json& s) {
    auto courseId = courseOfResource(s, id);
    // Two steps can fail: the entry may be unknown, or its course may no longer be found. Either
    // way the client gets an empty list, not a refusal.
    auto course = courseId ? findCourse(s, school, *courseId) : std::nullopt;
    if (!course) {
      return Json{{"ListeCahierDeTextes", listOf(Json::array())}};
    }
    // The entry is sure to exist here, since courseOfResource has just found its key under the
    // same with() call. The pourTAF flag of the request decides whether the homework is included.
    return Json{{"ListeCahierDeTextes",
                 listOf(Json::array({resourceWire(s, school, *course, s["lessonBook"][*courseId],
                                                  teacher, homework)}))}};
  });
}

// Finds the closest lesson of the same service after the given course when direction is positive,
// before it otherwise. Canceled lessons and other kinds of course are passed over. The result is
// empty when there is none in reach.
std::optional<Course> neighbour(const Json& s, const School& school, const Course& c,
                                int direction) {
  std::optional<Course> best;
  // Folds week, day and block into one number that sorts in time order: week 10, day 2, block 5
  // gives 10205. This holds while blocks stay below 100 and days below 10.
  long here = static_cast<long>(c.week) * 1000 + static_cast<long>(c.day) * 100 + c.block;
  // Looks two weeks either way, so after a longer break in the timetable no neighbour is found.
  for (int w = c.week - 2; w <= c.week + 2; ++w) {
    for (auto& o : weekCourses(s, school, w)) {
      if (o.kind != "lesson" || o.canceled ||
          o.service.value("id", "") != c.service.value("id", "")) {
        continue;
      }
      long key = static_cast<long>(o.week) * 1000 + static_cast<long>(o.day) * 100 + o.block;
      // Equality is excluded in both directions, which keeps the course from being its own
      // neighbour.
      if (direction > 0 ? key <= here : key >= here) {
        continue;
      }
      // The 0 is a filler for when no candidate is held yet; the test below accepts the first
      // candidate without looking at it.
      long bestKey = best ? static_cast<long>(best->week) * 1000 +
                                static_cast<long>(best->day) * 100 + best->block
                          : 0;
      // Going forward the smallest later key wins, going back the largest earlier one. The
      // comparison makes the order in which weekCourses lists its courses irrelevant.
      if (!best || (direction > 0 ? key < bestKey : key > bestKey)) {
        best = o;
      }
    }
  }
  return best;
}

// A missing neighbour becomes an empty object, so the two link fields of the editing page are
// present in either case.
Json courseLink(const Json& s, const School& school, const std::optional<Course>& c) {
  if (!c) {
    return Json::object();
  }
  return typed(
      24,
      {{"N", c->id}, {"NumeroSemaine", c->week}, {"date", typed(7, courseStart(s, school, *c))}});
}

// One entry as the editing page needs it, with the private comment, the note for the next session
// and the lock and publication flags, which resourceWire doesn't send. An entry without those
// fields reads as unlocked and published, as a freshly created one does.
Json entryWire(const Json& s, const School& school, const Course& c, const Json& entry,
               const std::string& teacher) {
  Json contents = Json::array();
  // Two details differ from the reading pages: the category label goes under "libelleIcone"
  // instead of "L", and a missing educational path is sent as -1 instead of 0.
  for (const auto& ct : entry["contents"]) {
    Json atts = Json::array();
    for (const auto& a : ct.value("attachments", Json::array())) {
      atts.push_back({{"N", a["id"]}, {"L", a["name"]}, {"G", a.value("kind", 1)}});
    }
    contents.push_back(
        {{"N", ct["id"]},
         {"L", ct.value("title", "")},
         {"descriptif", typed(21, ct["description"])},
         {"categorie", typed(24, {{"N", ct["category"]["id"]},
                                  {"G", ct["category"]["kind"]},
                                  {"libelleIcone", ct["category"].value("label", "")}})},
         {"ListeThemes", listOf(Json::array())},
         {"parcoursEducatif", ct.value("educationalPath", -1)},
         {"ListePieceJointe", listOf(atts)}});
  }
  // The number of pupils is the size of the course's whole group, and it is repeated on each
  // homework, including one not meant for everybody.
  int total = static_cast<int>(c.group["students"].size());
  Json homework = Json::array();
  for (const auto& h : entry["homework"]) {
    Json atts = Json::array();
    for (const auto& a : h.value("attachments", Json::array())) {
      atts.push_back({{"N", a["id"]}, {"L", a["name"]}, {"G", a.value("kind", 1)}});
    }
    homework.push_back({{"N", h["id"]},
                        {"descriptif", typed(21, h["description"])},
                        {"PourLe", typed(7, h["deadline"])},
                        {"DonneLe", typed(7, h.value("givenDate", ""))},
                        {"niveauDifficulte", h.value("difficulty", 0)},
                        {"duree", h.value("duration", 0)},
                        {"estProfDuCours", true},
                        {"pourTousLesEleves", h.value("forAll", true)},
                        {"nbrFaitsSelonEleve", h.value("doneCount", 0)},
                        {"nbrRendus", 0},
                        {"nbrEleves", total},
                        {"Matiere", typed(24, {{"N", c.subject["id"]}, {"L", c.subject["name"]}})},
                        {"CouleurFond", c.subject.value("color", "")},
                        {"nomPublic", c.group["name"]},
                        {"ListePieceJointe", listOf(atts)}});
  }
  return {{"N", entry["id"]},
          {"cours", typed(24, {{"N", c.id}})},
          {"verrouille", entry.value("locked", false)},
          {"Publie", entry.value("published", true)},
          {"noteProchaineSeance", entry.value("noteNextSession", "")},
          {"commentairePrive", entry.value("privateComment", "")},
          {"Matiere", typed(24, {{"N", c.subject["id"]}, {"L", c.subject["name"]}})},
          {"CouleurFond", c.subject.value("color", "")},
          {"listeProfesseurs", listOf(Json::array({{{"L", teacher}}}))},
          {"Date", typed(7, courseStart(s, school, c))},
          {"DateFin", typed(7, courseEnd(s, school, c))},
          {"listeContenus", listOf(contents)},
          {"ListeTravailAFaire", listOf(homework)}};
}

// Shared by the editing page and the save, so both refuse the same courses: an unknown id and any
// course whose kind isn't "lesson". Canceled lessons pass here; saisieCahierDeTextes refuses those
// itself.
Course lessonCourse(const Json& s, const School& school, const std::string& id) {
  auto course = findCourse(s, school, id);
  if (!course || course->kind != "lesson") {
    throw FunctionFailure(Kind::Signature, "Cours introuvable.");
  }
  return *course;
}

Json pageSaisieCahierDeTextes(CallContext& c) {
  std::string courseId = refId(c.data, "cours");
  School& school = c.instance.school();
  std::string teacher = teacherName(c);
  return school.with([&](Json& s) {
    Course course = lessonCourse(s, school, courseId);
    auto next = neighbour(s, school, course, 1);
    auto previous = neighbour(s, school, course, -1);
    Json entries = Json::array();
    // A course without an entry gives an empty list, not a failure, and the page can then be used
    // to create one.
    if (auto it = s["lessonBook"].find(course.id); it != s["lessonBook"].end()) {
      entries.push_back(entryWire(s, school, course, *it, teacher));
    }
    // The proposed homework date is the start of the next lesson of the service. When neighbour
    // finds none, it falls back to the start of this same course.
    std::string nextDate = next ? courseStart(s, school, *next) : courseStart(s, school, course);
    Json periods = Json::array();
    for (const auto& p : s["periods"]) {
      periods.push_back({{"N", p["id"]},
                         {"L", p["name"]},
                         {"debut", typed(7, p["start"])},
                         {"fin", typed(7, p["end"])}});
    }
    Json out = {{"DateCoursDeb", typed(7, courseStart(s, school, course))},
                {"DateCoursFin", typed(7, courseEnd(s, school, course))},
                {"DateTravailAFaire", typed(7, nextDate)},
                {"dateCoursSuivantTAF", typed(7, nextDate)},
                {"listeCahiersDeTexte", listOf(entries)},
                {"servicesDevoir", listOf(Json::array({{{"N", course.service["id"]},
                                                        {"L", course.service["name"]},
                                                        {"preferentiel", true},
                                                        {"periodes", listOf(periods)}}}))},
                {"listeClasses", listOf(Json::array({{{"N", course.group["id"]},
                                                      {"L", course.group["name"]},
                                                      {"G", course.group.value("kind", 1)}}}))},
                {"listeCategories", listOf(kCategories)}};
    out["CoursSuivant"] = courseLink(s, school, next);
    out["CoursPrecedent"] = courseLink(s, school, previous);
    return out;
  });
}

// Reads the "E" member: 1 creates, 3 deletes, and 2 modifies. A missing or non-integer value
// counts as 2, so an item sent without it is taken as a change to something stored.
int operation(const Json& item) {
  auto e = item.find("E");
  return e != item.end() && e->is_number_integer() ? e->get<int>() : 2;
}

// Accepts an id as text or as an integer, so 3 and "3" name the same item. Any other type, or no
// id, gives empty text.
std::string idText(const Json& item) {
  auto n = item.find("N");
  if (n == item.end()) {
    return "";
  }
  if (n->is_string()) {
    return *n;
  }
  if (n->is_number_integer()) {
    return std::to_string(n->get<long>());
  }
  return "";
}

// Gives empty text when the value is missing or not a string, so saving without a description
// clears the stored one.
std::string htmlText(const Json& v) {
  Json u = unwrap(v);
  return u.is_string() ? u.get<std::string>() : std::string();
}

// Applies create/modify/delete items onto a stored list.
template <typename Apply>
void applyItems(Json& stored, const Json& sent, Json& s, const char* prefix,
                std::string& lastCreated, Apply apply) {
  // Items are handled in the order sent, each seeing the list as the previous ones left it.
  for (const auto& item : plainList(sent)) {
    int op = operation(item);
    std::string id = idText(item);
    auto it =
        std::find_if(stored.begin(), stored.end(), [&](const Json& x) { return x["id"] == id; });
    if (op == 3) {
      // Deleting an item that is already gone is accepted silently, unlike modifying one, which is
      // refused below.
      if (it != stored.end()) {
        stored.erase(it);
      }
      continue;
    }
    if (op == 1) {
      // The id sent with a new item is ignored and a fresh one is drawn. The item joins the list
      // only after apply has succeeded, so a refused one, such as a homework without a valid date,
      // leaves no half-filled element there.
      Json fresh = {{"id", newId(s, prefix)}};
      apply(fresh, item);
      // Overwritten by each creation, so the caller ends up with the last one; it stays untouched
      // when nothing is created.
      lastCreated = fresh["id"];
      stored.push_back(fresh);
      continue;
    }
    if (it == stored.end()) {
      throw FunctionFailure(Kind::Signature, "Élément à modifier introuvable : " + id + ".");
    }
    apply(*it, item);
  }
}

// Works on its own copy of the stored list and returns the result, so the caller must assign it
// back. Only deletions and creations count: an attachment sent with any other operation, or none,
// leaves the stored one as it is.
Json attachmentsFrom(const Json& sent, const std::map<std::string, std::string>& uploads,
                     Json existing) {
  for (const auto& a : plainList(sent)) {
    std::string id = idText(a);
    int op = operation(a);
    if (op == 3) {
      eraseWhere(existing, [&](const Json& x) { return x["id"] == id; });
      continue;
    }
    if (op != 1) {
      continue;
    }
    // A file uploaded in the same save is known to the client only by its temporary id, which is
    // replaced here by the stored one. An id not in the map is kept as sent.
    auto up = uploads.find(id);
    std::string realId = up != uploads.end() ? up->second : id;
    existing.push_back({{"id", realId}, {"name", a.value("L", "")}, {"kind", a.value("G", 1)}});
  }
  return existing;
}

// Files announced with the save become stored attachments; the map goes
// from the client's temporary id to the stored one.
std::map<std::string, std::string> storeUploads(Json& s, const Json& data) {
  // Must run before the entries are applied, because attachmentsFrom relies on this map. Each
  // announced file gets a generated text as its content, built from its label; no bytes are read
  // from the request.
  std::map<std::string, std::string> uploads;
  for (const auto& f : plainList(data.value("ListeFichiers", Json::array()))) {
    std::string id = newId(s, "PJ");
    s["files"][id] = {{"name", f.value("L", "document")},
                      {"content", "Document joint : " + f.value("L", std::string("document"))}};
    uploads[idText(f)] = id;
  }
  return uploads;
}

// Checks the saved entry against the course's stored one: deletes it, or
// creates it when missing. False when the entry went.
bool openEntry(Json& s, const std::string& courseId, const Json& sent) {
  Json& book = s["lessonBook"];
  int op = operation(sent);
  auto existing = book.find(courseId);
  if (op == 3) {
    // The lock is checked before anything is removed, so a locked entry can't be deleted. Deleting
    // an entry that doesn't exist passes and changes nothing.
    if (existing != book.end() && existing->value("locked", false)) {
      throw FunctionFailure(Kind::Signature, "Le cahier de textes de ce cours est verrouillé.");
    }
    book.erase(courseId);
    return false;
  }
  if (existing == book.end()) {
    // Only an explicit creation may start an entry. A modification of a missing one is refused, as
    // it would refer to something the client believes is stored.
    if (op != 1) {
      throw FunctionFailure(Kind::Signature, "Cahier de textes introuvable pour ce cours.");
    }
    std::string id = newId(s, "CDT");
    // Both lists are created empty because the save and the page builders index them without
    // testing for them. The other fields are left out and get their defaults when read.
    s["lessonBook"][courseId] = {
        {"id", id}, {"contents", Json::array()}, {"homework", Json::array()}};
  } else if (existing->value("locked", false)) {
    throw FunctionFailure(Kind::Signature, "Le cahier de textes de ce cours est verrouillé.");
  } else if (op == 2 && idText(sent) != (*existing)["id"]) {
    // A modification must name the id of the stored entry, so one meant for another entry isn't
    // applied to this course. A creation sent while an entry exists skips this test and updates
    // the existing entry.
    throw FunctionFailure(Kind::Signature, "Cahier de textes introuvable pour ce cours.");
  }
  return true;
}

// Changes only the fields the client sent. A missing field keeps its stored value, whereas
// applyContent and applyHomework reset most of theirs to a default.
void applyEntryFields(Json& entry, const Json& sent) {
  if (sent.contains("Publie")) {
    entry["published"] = sent.value("Publie", true);
  }
  if (sent.contains("noteProchaineSeance")) {
    entry["noteNextSession"] = sent.value("noteProchaineSeance", "");
  }
  if (sent.contains("commentairePrive")) {
    entry["privateComment"] = sent.value("commentairePrive", "");
  }
}

// Only the id is taken from the client; kind and label come from kCategories. Id 3, as text or
// number, gives kind 3 and "Devoir sur table". An unknown or missing category becomes id "0" with
// an empty label.
Json categoryOf(const Json& sent) {
  std::string catId = idText(sent.value("Categorie", Json::object()));
  const Json* known = nullptr;
  for (const auto& k : kCategories) {
    if (k["N"] == catId) {
      known = &k;
    }
  }
  return known ? Json{{"id", (*known)["N"]}, {"kind", (*known)["G"]}, {"label", (*known)["L"]}}
               : Json{{"id", "0"}, {"kind", 0}, {"label", ""}};
}

// Fills a new content or overwrites a stored one alike. Description, category and educational path
// are replaced on each save, but attachments are sent as changes and applied onto the stored list.
void applyContent(Json& stored, const Json& sent,
                  const std::map<std::string, std::string>& uploads) {
  stored["description"] = htmlText(sent.value("Descriptif", Json()));
  stored["category"] = categoryOf(sent);
  stored["educationalPath"] = sent.value("parcoursEducatif", -1);
  stored["attachments"] = attachmentsFrom(sent.value("ListeDocumentsJoints", Json::array()),
                                          uploads, stored.value("attachments", Json::array()));
}

void applyHomework(Json& stored, const Json& sent,
                   const std::map<std::string, std::string>& uploads) {
  stored["description"] = htmlText(sent.value("Descriptif", Json()));
  Json date = unwrap(sent.value("Date", Json()));
  // The type is tested first because only text can be read as a date. Homework must have a valid
  // deadline, so a missing or unreadable date refuses the save.
  auto day = date.is_string() ? readRequestDate(date.get<std::string>()) : std::nullopt;
  if (!day) {
    throw FunctionFailure(Kind::Signature, "Date du travail à faire invalide.");
  }
  stored["deadline"] = day->text();
  // Set on the first save only: a later edit keeps the day on which the homework was originally
  // given.
  if (!stored.contains("givenDate")) {
    stored["givenDate"] = Day::today().text();
  }
  stored["difficulty"] = sent.value("niveauDifficulte", 0);
  stored["duration"] = sent.value("duree", 0);
  stored["returnKind"] = sent.value("genreRendu", 0);
  stored["forAll"] = sent.value("estPourTous", true);
  stored["attachments"] = attachmentsFrom(sent.value("ListeDocumentsJoints", Json::array()),
                                          uploads, stored.value("attachments", Json::array()));
}

// The ids of the last content and homework created, as the client reads them.
Json saveReport(const std::string& lastContent, const std::string& lastHomework) {
  // Either field is absent when nothing of its sort was created, so a save that only modifies or
  // deletes returns an empty report.
  Json report = Json::object();
  if (!lastContent.empty()) {
    report["contenu"] = typed(24, {{"N", lastContent}});
  }
  if (!lastHomework.empty()) {
    report["taf"] = typed(24, {{"N", lastHomework}});
  }
  return Json{{"RapportSaisie", report}};
}

// Saves the entries sent for one course. Uploaded files are stored first; then each entry is
// opened, created or deleted, its own fields are updated, and the content and homework changes are
// applied to its lists.
Json saisieCahierDeTextes(CallContext& c) {
  std::string courseId = refId(c.data, "cours");
  School& school = c.instance.school();
  return school.with([&](Json& s) {
    Course course = lessonCourse(s, school, courseId);
    if (course.canceled) {
      throw FunctionFailure(Kind::Signature, "Le cours est annulé : saisie impossible.");
    }
    std::map<std::string, std::string> uploads = storeUploads(s, c.data);
    std::string lastContent;
    std::string lastHomework;
    for (const auto& e : plainList(c.data.value("ListeCahierDeTextes", Json::array()))) {
      // False means the entry has just been deleted, so there is nothing left to update.
      // Continuing would create an empty one again through the indexing below.
      if (!openEntry(s, course.id, e)) {
        continue;
      }
      Json& entry = s["lessonBook"][course.id];
      applyEntryFields(entry, e);
      applyItems(entry["contents"], e.value("Contenus", Json::array()), s, "CT", lastContent,
                 [&](Json& stored, const Json& sent) { applyContent(stored, sent, uploads); });
      applyItems(entry["homework"], e.value("ListeTravauxAFaire", Json::array()), s, "TAF",
                 lastHomework,
                 [&](Json& stored, const Json& sent) { applyHomework(stored, sent, uploads); });
    }
    return saveReport(lastContent, lastHomework);
  });
}

}  // namespace

// Fills the lesson book with sample entries for last week and the current one, for lessons up to
// today. The texts and options follow from the running number n, so the same timetable, week and
// date give the same entries.
void seedLessonBook(Json& s, const School& school, const Day& today) {
  int week = s.value("currentWeek", 1);
  int n = 0;
  // In week 1 there is no earlier week, so the lower bound stays at 1 and the loop runs once.
  for (int w = std::max(1, week - 1); w <= week; ++w) {
    for (const auto& c : weekCourses(s, school, w)) {
      // A course that already has an entry is left alone and doesn't advance n.
      if (c.kind != "lesson" || c.canceled || s["lessonBook"].contains(c.id)) {
        continue;
      }
      Day day = weekMonday(school, w).plus(c.day);
      if (day.serial() > today.serial()) {
        continue;
      }
      ++n;
      std::string subject = c.subject["name"];
      Json attachments = Json::array();
      // Entries 1, 4, 7 and so on get a text file. It is stored under "files" with the same id the
      // attachment carries, which ties the two together.
      if (n % 3 == 1) {
        std::string fid = "PJ" + std::to_string(100 + n);
        s["files"][fid] = {{"name", "fiche-" + std::to_string(n) + ".txt"},
                           {"content", "Fiche de travail — " + subject + "\n"}};
        attachments.push_back(
            {{"id", fid}, {"name", "fiche-" + std::to_string(n) + ".txt"}, {"kind", 1}});
      }
      Json contents = Json::array(
          {{{"id", "CT" + std::to_string(100 + n)},
            {"title", n % 2 == 0 ? "Séance " + std::to_string(n) : ""},
            {"description", "<p>" + subject + " : étude du chapitre " + std::to_string(n % 7 + 1) +
                                ", lecture et questions.</p>"},
            {"category", {{"id", "1"}, {"kind", 1}, {"label", "Cours"}}},
            {"educationalPath", 0},
            {"attachments", attachments}}});
      Json homework = Json::array();
      // Odd entries get homework, due after 7 days for 1, 5, 9 and after 2 days for 3, 7, 11.
      // Entry 3, for example, reads "Exercices 3 et 4 page 43", has difficulty 1 and is marked as
      // a test.
      if (n % 2 == 1) {
        homework.push_back(
            {{"id", "TAF" + std::to_string(100 + n)},
             {"description", "<p>Exercices " + std::to_string(n) + " et " + std::to_string(n + 1) +
                                 " page " + std::to_string(40 + n) + ".</p>"},
             {"deadline", day.plus(n % 4 == 1 ? 7 : 2).text()},
             {"givenDate", day.text()},
             {"difficulty", 1 + n % 3},
             {"duration", 20},
             {"returnKind", 0},
             {"forAll", n % 5 != 0},
             {"isTest", n % 6 == 3},
             {"doneCount", n % 9},
             {"attachments", Json::array()}});
      }
      // Only the first entry can be locked, and only if it falls in last week; it gives the
      // refusals in openEntry something to act on. Every fourth entry carries a note for the next
      // session.
      s["lessonBook"][c.id] = {{"id", "CDT" + std::to_string(100 + n)},
                               {"published", true},
                               {"locked", w < week && n == 1},
                               {"noteNextSession", n % 4 == 0 ? "Rapporter le manuel" : ""},
                               {"privateComment", ""},
                               {"contents", contents},
                               {"homework", homework}};
    }
  }
}

// The table compares names exactly and these differ in their first capital, so the spelling
// matters. The handlers keep the default of requiring a sign-in.
void registerLessonBookFunctions(FunctionTable& table) {
  table.add("PageCahierDeTexte", {pageCahierDeTexte});
  table.add("donneesContenusCDT", {donneesContenusCDT});
  table.add("PageSaisieCahierDeTextes", {pageSaisieCahierDeTextes});
  table.add("SaisieCahierDeTextes", {saisieCahierDeTextes});
}

}  // namespace pronote_sim
