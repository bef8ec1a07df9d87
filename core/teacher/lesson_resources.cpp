/*
 * Turns the lesson-book and homework elements of an answer into records, and those records into
 * the JSON that the screen reads. The two element readers share small helpers for themes, file
 * links and the required subject, and they need the AnswerContext to decode dates and build links.
 * The summary takes another path: it is filled from a TimetableItem that was already mapped, so it
 * needs no context. No state is kept between calls.
 */
#include "core/teacher/lesson_resources.hpp"

#include "core/pronote/answer_reader.hpp"

namespace ardelle::teacher {

// The answer readers, used throughout the mappers.
using namespace pronote::answers;
namespace {

// The result starts as an array, so an object without themes gives [] and not null.
Json themesFrom(const Json& object) {
  Json out = Json::array();
  for (const auto& t : listOf(object, "ListeThemes")) {
    Json jt{{"id", textAt(t, "N")}, {"name", textAt(t, "L")}};
    // The subject sits two levels down. When that path is missing, the theme simply has no
    // "subject" key, so readers must test for it.
    if (const Json* m = path(t, {"Matiere", "V"})) {
      jt["subject"] = subjectFrom(*m);
    }
    out.push_back(std::move(jt));
  }
  return out;
}

// The list's name is a parameter because the caller decides which member holds the files. Links
// keep the order of the list, and the context builds each one.
std::vector<FileLink> linksFrom(const Json& object, std::string_view name,
                                const AnswerContext& ctx) {
  std::vector<FileLink> out;
  for (const auto& f : listOf(object, name)) {
    out.push_back(ctx.fileLink(f));
  }
  return out;
}

Json linksJson(const std::vector<FileLink>& links) {
  Json out = Json::array();
  for (const auto& l : links) {
    out.push_back(pronote::toJson(l));
  }
  return out;
}

// Two nested lookups: first "Matiere" in the element, then "V" inside it. The second is given the
// longer place name, for example "ListeCahierDeTextes.Matiere", so that a failure tells which
// level was missing.
Subject requiredSubject(const Json& element, std::string_view where) {
  return subjectFrom(
      require(require(element, "Matiere", where), "V", std::string(where) + ".Matiere"));
}

}  // namespace

// The id, both dates and the subject are read through the require functions, so an element lacking
// one of them yields no record. The other members are optional and leave a default or a null Json.
LessonResource lessonResourceFrom(const Json& e, const AnswerContext& ctx) {
  constexpr std::string_view kWhere = "ListeCahierDeTextes";
  LessonResource r;
  r.id = textOf(&require(e, "N", kWhere));
  r.startDate = requireDate(ctx, e, "Date", kWhere);
  r.endDate = requireDate(ctx, e, "DateFin", kWhere);
  r.subject = requiredSubject(e, kWhere);
  // The flag follows the presence of dateTAF alone and is set before the date is decoded.
  if (const Json* taf = member(e, "dateTAF")) {
    r.haveAssignment = true;
    r.assignmentDeadline = ctx.decodeDate(*valueOf(taf));
  }
  r.teachers = labelsOf(e, "listeProfesseurs");
  r.groups = labelsOf(e, "listeGroupes");
  r.backgroundColor = passAt(e, "CouleurFond");
  for (const auto& c : listOf(e, "listeContenus")) {
    ResourceContent rc;
    rc.id = textAt(c, "N");
    rc.title = passAt(c, "L");
    const Json* d = path(c, {"descriptif", "V"});
    rc.description = d != nullptr ? *d : Json();
    // Both category fields come from the same wrapped object, so the pointer is tested for each.
    // The category is its "G" value, not an "N" id.
    const Json* cat = path(c, {"categorie", "V"});
    rc.category = cat != nullptr ? passAt(*cat, "G") : Json();
    rc.categoryText = cat != nullptr ? passAt(*cat, "L") : Json();
    rc.files = linksFrom(c, "ListePieceJointe", ctx);
    rc.themes = themesFrom(c);
    rc.educativeValue = passAt(c, "parcoursEducatif");
    r.contents.push_back(std::move(rc));
  }
  return r;
}

void to_json(Json& j, const LessonResource& r) {
  j = Json::object();
  j["id"] = r.id;
  j["startDate"] = dateToJson(r.startDate);
  j["endDate"] = dateToJson(r.endDate);
  j["subject"] = r.subject;
  j["haveAssignment"] = r.haveAssignment;
  // The key is left out when there is no deadline, while haveAssignment is written in both cases.
  if (r.assignmentDeadline) {
    j["assignmentDeadline"] = dateToJson(*r.assignmentDeadline);
  }
  j["teachers"] = r.teachers;
  j["groups"] = r.groups;
  putIfPresent(j, "backgroundColor", r.backgroundColor);
  Json contents = Json::array();
  for (const auto& c : r.contents) {
    Json jc{{"id", c.id}};
    putIfPresent(jc, "title", c.title);
    putIfPresent(jc, "description", c.description);
    putIfPresent(jc, "category", c.category);
    putIfPresent(jc, "categoryText", c.categoryText);
    jc["files"] = linksJson(c.files);
    jc["themes"] = c.themes;
    putIfPresent(jc, "educativeValue", c.educativeValue);
    contents.push_back(std::move(jc));
  }
  j["contents"] = std::move(contents);
}

// Only the id, subject and deadline are required here. Without genreRendu the return kind is 0,
// and without peuRendre uploading is off.
Homework homeworkFrom(const Json& e, const AnswerContext& ctx) {
  constexpr std::string_view kWhere = "ListeTravailAFaire";
  Homework h;
  h.id = textOf(&require(e, "N", kWhere));
  h.subject = requiredSubject(e, kWhere);
  const Json* d = path(e, {"descriptif", "V"});
  h.description = d != nullptr ? *d : Json();
  h.backgroundColor = passAt(e, "CouleurFond");
  h.done = passAt(e, "TAFFait");
  h.deadline = requireDate(ctx, e, "PourLe", kWhere);
  h.attachments = linksFrom(e, "ListePieceJointe", ctx);
  h.difficulty = passAt(e, "niveauDifficulte");
  h.length = passAt(e, "duree");
  h.themes = themesFrom(e);
  h.returnKind = static_cast<int>(intAt(e, "genreRendu", 0));
  h.canUpload = boolAt(e, "peuRendre", false);
  if (const Json* doc = path(e, {"documentRendu", "V"})) {
    h.uploaded = ctx.fileLink(*doc);
  }
  // Kept as the raw JSON value, whereas LessonResource::id went through textOf. Compare the two
  // with that in mind.
  const Json* res = path(e, {"cahierDeTextes", "V", "N"});
  h.resourceID = res != nullptr ? *res : Json();
  return h;
}

void to_json(Json& j, const Homework& h) {
  j = Json::object();
  j["id"] = h.id;
  j["subject"] = h.subject;
  putIfPresent(j, "description", h.description);
  putIfPresent(j, "backgroundColor", h.backgroundColor);
  putIfPresent(j, "done", h.done);
  j["deadline"] = dateToJson(h.deadline);
  j["attachments"] = linksJson(h.attachments);
  putIfPresent(j, "difficulty", h.difficulty);
  putIfPresent(j, "length", h.length);
  j["themes"] = h.themes;
  // The return settings are grouped in one nested object, and "uploaded" appears in it only when a
  // document was found.
  Json ret{{"kind", h.returnKind}, {"canUpload", h.canUpload}};
  if (h.uploaded) {
    ret["uploaded"] = pronote::toJson(*h.uploaded);
  }
  j["return"] = std::move(ret);
  putIfPresent(j, "resourceID", h.resourceID);
}

LessonSummary lessonSummaryFrom(const TimetableItem& item) {
  LessonSummary s;
  // A lesson with resource CDT9 gets the id "CDT9". Without a resource, item A1 gets "course-A1",
  // so the summary still has an id built from the course. hasResource below tests the same
  // optional and tells the two forms apart.
  s.id = item.lessonResourceID ? *item.lessonResourceID : "course-" + item.id;
  s.courseId = item.id;
  s.weekNumber = item.weekNumber;
  s.startDate = item.startDate;
  s.endDate = item.endDate;
  s.subject = item.subject;
  s.backgroundColor = item.backgroundColor;
  s.teachers = item.teacherNames;
  s.groups = item.groupNames;
  s.classrooms = item.classrooms;
  s.hasResource = item.lessonResourceID.has_value();
  return s;
}

void to_json(Json& j, const LessonSummary& s) {
  j = Json::object();
  j["id"] = s.id;
  j["courseId"] = s.courseId;
  j["weekNumber"] = s.weekNumber;
  j["startDate"] = dateToJson(s.startDate);
  j["endDate"] = dateToJson(s.endDate);
  if (s.subject) {
    j["subject"] = *s.subject;
  }
  putIfPresent(j, "backgroundColor", s.backgroundColor);
  j["teachers"] = s.teachers;
  j["groups"] = s.groups;
  j["classrooms"] = s.classrooms;
  // The summary record holds no contents, so an empty array is written under the key that a full
  // resource uses.
  j["contents"] = Json::array();
  j["hasResource"] = s.hasResource;
}

}  // namespace ardelle::teacher
