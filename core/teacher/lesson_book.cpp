/*
 * Converts the lesson book in both directions. For reading, lessonBookPageFrom maps a whole answer
 * to JSON with English member names and calls lessonBookEntryFrom for its entries. For saving,
 * from_json checks the caller's JSON and fills a LessonBookSave, lessonBookSaveData turns that
 * into Pronote's request data, and lessonBookSaveResultFrom picks the resulting ids out of the
 * answer. The checks sit in from_json, so lessonBookSaveData relies on a record that has already
 * passed through it. Several member names differ in case or spelling between Pronote's answers and
 * its save requests.
 */
#include "core/teacher/lesson_book.hpp"

#include <limits>
#include <stdexcept>

#include "core/pronote/answer_reader.hpp"
#include "core/pronote/encodings.hpp"
#include "core/teacher/save_record.hpp"

namespace ardelle::teacher {

// The answer readers, used throughout the mappers.
using namespace pronote::answers;
namespace {

// When the member is {_T: 7, V: text}, its V; when it is a text, itself; else "".
std::string valueText(const Json& object, std::string_view name) {
  // An absent member, a number or a wrapped value whose V is not a text all give "", so callers
  // cannot tell these cases apart.
  const Json* v = member(object, name);
  if (v == nullptr) {
    return "";
  }
  if (v->is_string()) {
    return v->get<std::string>();
  }
  // contains must be tested before V is indexed, because indexing a const Json by a missing key is
  // not defined.
  if (v->is_object() && v->contains("V") && (*v)["V"].is_string()) {
    return (*v)["V"];
  }
  return "";
}

// {_T: 21, V: html} → html; otherwise the member itself; absent → "".
Json htmlOrText(const Json& object, std::string_view name) {
  const Json* v = member(object, name);
  if (v == nullptr) {
    return "";
  }
  // Only the HTML type is unwrapped. An object of another type is returned whole below, so the
  // result is not guaranteed to be a text.
  if (v->is_object() && intAt(*v, "_T", 0) == pronote::value_type::kHtml && v->contains("V")) {
    return (*v)["V"];
  }
  return *v;
}

// Copies the member as it stands and, unlike valueText, does not take the V out of a typed value.
// The fallback also sets the JSON type a reader gets when the member is absent, such as 0 for
// counts and "" for texts.
Json orDefault(const Json& object, std::string_view name, Json fallback) {
  const Json* v = member(object, name);
  if (v != nullptr) {
    return *v;
  }
  return fallback;
}

Json smallAttachments(const Json& object, const AttachmentLink& link) {
  Json out = Json::array();
  for (const auto& a : listOf(object, "ListePieceJointe")) {
    Json one = {{"id", textAt(a, "N")}, {"name", textAt(a, "L")}, {"kind", intAt(a, "G", 0)}};
    // The link callback gets the raw Pronote element, not the reduced record. With an empty
    // callback the url member is missing altogether rather than blank.
    if (link) {
      one["url"] = link(a);
    }
    out.push_back(std::move(one));
  }
  return out;
}

// Both members are written even without a subject, as empty texts, so readers need not test for
// their presence.
Json subjectOf(const Json& object) {
  const Json* m = path(object, {"Matiere", "V"});
  return {{"id", m ? textAt(*m, "N") : ""}, {"name", m ? textAt(*m, "L") : ""}};
}

// Gives JSON null when there is no such course, which sets "no next course" apart from a course
// whose fields are empty. A course without a week number gets 0.
Json courseLink(const Json& object, std::string_view name) {
  const Json* v = path(object, {name, "V"});
  if (v == nullptr) {
    return nullptr;
  }
  return {{"id", textAt(*v, "N")},
          {"weekNumber", orDefault(*v, "NumeroSemaine", 0)},
          {"date", valueText(*v, "date")}};
}

}  // namespace

// Also usable for a single entry outside a page. Texts and dates are flattened to plain values,
// while members read with orDefault keep whatever type Pronote sent.
Json lessonBookEntryFrom(const Json& e, const AttachmentLink& link) {
  Json j = Json::object();
  j["id"] = textAt(e, "N");
  const Json* course = path(e, {"cours", "V", "N"});
  j["courseId"] = textOf(course);
  j["locked"] = boolAt(e, "verrouille", false);
  j["noteNextSession"] = orDefault(e, "noteProchaineSeance", "");
  j["privateComment"] = orDefault(e, "commentairePrive", "");
  j["subject"] = subjectOf(e);
  j["color"] = orDefault(e, "CouleurFond", "");
  Json teachers = Json::array();
  for (const auto& t : listOf(e, "listeProfesseurs")) {
    teachers.push_back(textAt(t, "L"));
  }
  j["teachers"] = std::move(teachers);
  j["date"] = valueText(e, "Date");
  j["dateEnd"] = valueText(e, "DateFin");
  Json contents = Json::array();
  for (const auto& c : listOf(e, "listeContenus")) {
    const Json* cat = path(c, {"categorie", "V"});
    // Mixing an existing object with a temporary makes a copy, kept alive by the reference until
    // the end of this pass of the loop. Without a category the reads below fall back to id "0",
    // kind 0 and an empty label.
    const Json& category = cat != nullptr ? *cat : Json::object();
    Json themes = Json::array();
    for (const auto& t : listOf(c, "ListeThemes")) {
      themes.push_back(textAt(t, "L"));
    }
    // The defaults for category id "0", category kind 0 and educationalPath -1 match those
    // from_json uses for a save. Keep the two sides in step, or content that is read and saved
    // back would change its values.
    contents.push_back({{"id", textAt(c, "N")},
                        {"description", htmlOrText(c, "descriptif")},
                        {"category",
                         {{"id", textAt(category, "N", "0")},
                          {"kind", intAt(category, "G", 0)},
                          {"iconLabel", textAt(category, "libelleIcone")}}},
                        {"themes", std::move(themes)},
                        {"educationalPath", orDefault(c, "parcoursEducatif", -1)},
                        {"attachments", smallAttachments(c, link)}});
  }
  j["contents"] = std::move(contents);
  Json homework = Json::array();
  for (const auto& h : listOf(e, "ListeTravailAFaire")) {
    // pourTousLesEleves takes precedence over estPourTous when both are present, and homework with
    // neither is for everyone. With false in the first and true in the second, the result is
    // false.
    Json forAll = true;
    if (const Json* p = member(h, "pourTousLesEleves")) {
      forAll = *p;
    } else if (const Json* q = member(h, "estPourTous")) {
      forAll = *q;
    }
    // The counts default to 0, so a count that Pronote left out reads the same as a real zero.
    homework.push_back({{"id", textAt(h, "N")},
                        {"description", htmlOrText(h, "descriptif")},
                        {"deadline", valueText(h, "PourLe")},
                        {"givenDate", valueText(h, "DonneLe")},
                        {"difficulty", orDefault(h, "niveauDifficulte", 0)},
                        {"duration", orDefault(h, "duree", 0)},
                        {"isFromCourseTeacher", boolAt(h, "estProfDuCours", false)},
                        {"forAllStudents", forAll},
                        {"completionCount", orDefault(h, "nbrFaitsSelonEleve", 0)},
                        {"submissionCount", orDefault(h, "nbrRendus", 0)},
                        {"totalStudents", orDefault(h, "nbrEleves", 0)},
                        {"subject", subjectOf(h)},
                        {"color", orDefault(h, "CouleurFond", "")},
                        {"className", orDefault(h, "nomPublic", "")},
                        {"attachments", smallAttachments(h, link)}});
  }
  j["homework"] = std::move(homework);
  return j;
}

Json lessonBookPageFrom(const Json& data, const AttachmentLink& link) {
  Json j = Json::object();
  j["courseStart"] = valueText(data, "DateCoursDeb");
  j["courseEnd"] = valueText(data, "DateCoursFin");
  j["defaultHomeworkDate"] = valueText(data, "DateTravailAFaire");
  j["nextCourseHomeworkDate"] = valueText(data, "dateCoursSuivantTAF");
  // These two may be null, unlike the dates above, which become "" when absent.
  j["nextCourse"] = courseLink(data, "CoursSuivant");
  j["previousCourse"] = courseLink(data, "CoursPrecedent");
  Json entries = Json::array();
  for (const auto& e : listOf(data, "listeCahiersDeTexte")) {
    entries.push_back(lessonBookEntryFrom(e, link));
  }
  j["entries"] = std::move(entries);
  Json services = Json::array();
  for (const auto& s : listOf(data, "servicesDevoir")) {
    // The periods are built first and then moved into their service, so the array must not be used
    // after the push below.
    Json periods = Json::array();
    for (const auto& p : listOf(s, "periodes")) {
      periods.push_back({{"id", textAt(p, "N")},
                         {"name", textAt(p, "L")},
                         {"start", valueText(p, "debut")},
                         {"end", valueText(p, "fin")}});
    }
    services.push_back({{"id", textAt(s, "N")},
                        {"name", textAt(s, "L")},
                        {"preferred", boolAt(s, "preferentiel", false)},
                        {"periods", std::move(periods)}});
  }
  j["services"] = std::move(services);
  Json classes = Json::array();
  for (const auto& c : listOf(data, "listeClasses")) {
    classes.push_back(
        {{"id", textAt(c, "N")}, {"name", textAt(c, "L")}, {"kind", intAt(c, "G", 0)}});
  }
  j["classes"] = std::move(classes);
  return j;
}

namespace {

namespace rec = save_record;

// Adds a zero-based index to a member path, so that index 2 ends in "[2]". The result serves as
// the where of the next level down, which lets a message point at one attachment of one content of
// one entry.
std::string indexed(std::string_view where, std::string_view name, std::size_t index) {
  return rec::memberPath(where, name) + "[" + std::to_string(index) + "]";
}

// The allowed values are 1 to 3 and there is no default: a record without an operation is refused
// rather than guessed. The number goes out unchanged as the member E.
int operationOf(const Json& j, std::string_view where) {
  return static_cast<int>(rec::requiredInt(j, "operation", where, 1, 3));
}

// Absent means 0, but a kind that is present must be valid. The upper bound is the largest int, so
// the cast cannot lose digits. For uploaded files, lessonBookSaveData later replaces 0 with the
// file kind.
int kindOf(const Json& j, std::string_view where) {
  const Json* kind = member(j, "kind");
  if (kind == nullptr) {
    return 0;
  }
  return static_cast<int>(rec::requiredInt(j, "kind", where, 0, std::numeric_limits<int>::max()));
}

// The list itself may be missing, which gives no attachments, but an element in it must carry both
// id and operation. The index is advanced while the path is built, so an element is reported under
// its own position.
std::vector<LessonBookAttachment> attachmentsOf(const Json& j, std::string_view where) {
  std::vector<LessonBookAttachment> out;
  std::size_t i = 0;
  for (const auto& a : rec::optionalList(j, "attachments", where)) {
    const std::string at = indexed(where, "attachments", i++);
    LessonBookAttachment att;
    att.id = rec::required(a, "id", at);
    att.kind = kindOf(a, at);
    att.name = rec::optionalText(a, "name", at, "");
    att.operation = operationOf(a, at);
    out.push_back(std::move(att));
  }
  return out;
}

// Shared by contents and homework so that both send attachments in the same form. The attachments
// are flagged as not being internal links.
Json attachmentsData(const std::vector<LessonBookAttachment>& list) {
  Json out = Json::array();
  for (const auto& a : list) {
    out.push_back({{"N", a.id},
                   {"G", a.kind},
                   {"L", a.name},
                   {"E", a.operation},
                   {"estUnLienInterne", false}});
  }
  return out;
}

}  // namespace

// Throws at the first problem, leaving s partly filled, so a record must not be used after a
// failure. Entries and files are appended without clearing what s already holds, so start from a
// fresh one.
void from_json(const Json& j, LessonBookSave& s) {
  if (!j.is_object()) {
    throw std::invalid_argument("l'enregistrement doit être un objet");
  }
  // Checked after conversion to text, so an empty courseId is refused just like a value that
  // yields no text.
  s.courseId = textOf(&rec::required(j, "courseId", ""));
  if (s.courseId.empty()) {
    throw std::invalid_argument("le membre « courseId » doit être un texte");
  }
  // The bounds are those of int, so the cast keeps the value. Beyond that no range is imposed on
  // the week.
  s.weekNumber = static_cast<int>(rec::requiredInt(
      j, "weekNumber", "", std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
  // No default for the entries or their publication: a guess would save an
  // empty page or unpublish a lesson, and the save would still answer success.
  std::size_t ei = 0;
  for (const auto& e : rec::requiredList(j, "entries", "")) {
    const std::string where = indexed("", "entries", ei++);
    LessonBookSaveEntry entry;
    entry.id = rec::required(e, "id", where);
    entry.operation = operationOf(e, where);
    entry.published = rec::requiredBool(e, "published", where);
    // The notes are optional and keep the JSON type they were given; left out, they are sent as
    // empty texts.
    entry.noteNextSession = rec::optional(e, "noteNextSession", "");
    entry.privateComment = rec::optional(e, "privateComment", "");
    std::size_t ci = 0;
    for (const auto& c : rec::optionalList(e, "contents", where)) {
      const std::string at = indexed(where, "contents", ci++);
      LessonBookContent content;
      content.id = rec::required(c, "id", at);
      content.operation = operationOf(c, at);
      // A missing category becomes an empty object, so the next two lines need no special case and
      // give id "0" and kind 0. A category with a kind but no id keeps its kind and gets "0" as
      // id.
      const Json category = rec::optional(c, "category", Json::object());
      content.categoryId = rec::optional(category, "id", "0");
      content.categoryKind = kindOf(category, rec::memberPath(at, "category"));
      content.educationalPath = rec::optional(c, "educationalPath", -1);
      content.themes = rec::optionalList(c, "themes", at);
      content.description = rec::optionalText(c, "description", at, "");
      content.attachments = attachmentsOf(c, at);
      entry.contents.push_back(std::move(content));
    }
    std::size_t hi = 0;
    for (const auto& h : rec::optionalList(e, "homework", where)) {
      const std::string at = indexed(where, "homework", hi++);
      // Only id and operation are mandatory. Homework given as just those two gets an empty
      // description and date, 0 for difficulty, duration and returnKind, and counts as meant for
      // all students.
      LessonBookHomework hw;
      hw.id = rec::required(h, "id", at);
      hw.operation = operationOf(h, at);
      hw.description = rec::optionalText(h, "description", at, "");
      hw.date = rec::optionalText(h, "date", at, "");
      hw.difficulty = rec::optional(h, "difficulty", 0);
      hw.duration = rec::optional(h, "duration", 0);
      hw.returnKind = rec::optional(h, "returnKind", 0);
      hw.themes = rec::optionalList(h, "themes", at);
      hw.attachments = attachmentsOf(h, at);
      hw.forAllStudents = rec::optional(h, "forAllStudents", true);
      entry.homework.push_back(std::move(hw));
    }
    s.entries.push_back(std::move(entry));
  }
  std::size_t fi = 0;
  // Files belong to the save as a whole, not to an entry, hence the empty parent path. Both
  // entityId and uploadId are required, since the first becomes the file's N in the request and
  // the second its IDFichier.
  for (const auto& f : rec::optionalList(j, "uploadedFiles", "")) {
    const std::string at = indexed("", "uploadedFiles", fi++);
    UploadedFile file;
    file.entityId = rec::required(f, "entityId", at);
    file.kind = kindOf(f, at);
    file.name = rec::optionalText(f, "name", at, "");
    file.uploadId = rec::required(f, "uploadId", at);
    s.uploadedFiles.push_back(std::move(file));
  }
}

// Checks nothing itself and leaves the record unchanged. The member names are those of the save
// request and must not be aligned with the reading side: contents are read from listeContenus but
// sent as Contenus, and homework is read from ListeTravailAFaire but sent as ListeTravauxAFaire.
Json lessonBookSaveData(const LessonBookSave& save) {
  using pronote::typedValue;
  Json data = Json::object();
  data["cours"] = {{"N", save.courseId}};
  data["numeroSemaine"] = save.weekNumber;
  // Sent as empty lists on each save, since LessonBookSave has nothing to fill them with.
  data["ListeModeles"] = Json::array();
  data["listeCategories"] = Json::array();
  Json entries = Json::array();
  for (const auto& e : save.entries) {
    Json contents = Json::array();
    for (const auto& c : e.contents) {
      contents.push_back({{"N", c.id},
                          {"E", c.operation},
                          {"Categorie", {{"N", c.categoryId}, {"G", c.categoryKind}}},
                          {"parcoursEducatif", c.educationalPath},
                          {"ListeThemes", c.themes},
                          {"Descriptif", typedValue(pronote::value_type::kHtml, c.description)},
                          {"ListeDocumentsJoints", attachmentsData(c.attachments)}});
    }
    Json homework = Json::array();
    for (const auto& h : e.homework) {
      homework.push_back({{"N", h.id},
                          {"E", h.operation},
                          {"Descriptif", typedValue(pronote::value_type::kHtml, h.description)},
                          {"avecMiseEnForme", false},
                          {"Date", typedValue(pronote::value_type::kDate, h.date)},
                          {"niveauDifficulte", h.difficulty},
                          {"duree", h.duration},
                          {"genreRendu", h.returnKind},
                          {"ListeThemes", h.themes},
                          {"ListeDocumentsJoints", attachmentsData(h.attachments)},
                          {"estPourTous", h.forAllStudents}});
    }
    // contents and homework are moved into the entry, so this push has to come after both loops.
    // Both are declared inside the entry loop and start empty for the next entry.
    entries.push_back({{"N", e.id},
                       {"E", e.operation},
                       {"Publie", e.published},
                       {"noteProchaineSeance", e.noteNextSession},
                       {"commentairePrive", e.privateComment},
                       {"Contenus", std::move(contents)},
                       {"ListeTravauxAFaire", std::move(homework)}});
  }
  data["ListeCahierDeTextes"] = std::move(entries);
  Json files = Json::array();
  constexpr int kDocumentKindFile = 1;
  for (const auto& f : save.uploadedFiles) {
    files.push_back({{"N", f.entityId},
                     {"G", f.kind == 0 ? kDocumentKindFile : f.kind},
                     {"L", f.name},
                     {"E", static_cast<int>(EntityState::Creation)},
                     {"IDFichier", f.uploadId},
                     {"url", f.name},
                     {"estUnLienInterne", false}});
  }
  data["ListeFichiers"] = std::move(files);
  data["forcerSaisie"] = false;
  return data;
}

// An id that was not reported is omitted, so a result with neither is written as an empty object,
// not as null.
void to_json(Json& j, const LessonBookSaveResult& r) {
  j = Json::object();
  if (r.contentId) {
    j["contentId"] = *r.contentId;
  }
  if (r.homeworkId) {
    j["homeworkId"] = *r.homeworkId;
  }
}

// The report is looked for in the data first and at the top level of the response only if it is
// not there. Without a report both ids stay unset and nothing is thrown, so an empty result does
// not by itself mean that the save failed.
LessonBookSaveResult lessonBookSaveResultFrom(const Json& response, const Json& data) {
  LessonBookSaveResult r;
  const Json* report = member(data, "RapportSaisie");
  if (report == nullptr) {
    report = member(response, "RapportSaisie");
  }
  if (report == nullptr) {
    return r;
  }
  // Tries the paths in order and stops at the first that exists, even if its text is empty. For a
  // report {"contenu": {"V": {"N": "C9"}}}, the first path gives "C9"; for {"contenu": {"N":
  // "C9"}} the second does.
  auto first = [&](std::initializer_list<std::initializer_list<std::string_view>> paths)
      -> std::optional<std::string> {
    for (auto p : paths) {
      if (const Json* v = path(*report, p)) {
        return textOf(v);
      }
    }
    return std::nullopt;
  };
  r.contentId = first({{"contenu", "V", "N"}, {"contenu", "N"}});
  // The wrapped forms come before the bare ones, so when both exist the id inside V is the one
  // used. Both spellings of the member are tried at each level.
  r.homeworkId = first({{"taf", "V", "N"}, {"TAF", "V", "N"}, {"taf", "N"}, {"TAF", "N"}});
  return r;
}

}  // namespace ardelle::teacher
