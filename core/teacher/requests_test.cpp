// The teacher requests' payloads, compared member by member with what Pronote
// expects, over the real request channel with a plain-JSON fake instance.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "core/pronote/errors.hpp"
#include "core/teacher/fake_pronote_server.hpp"
#include "core/teacher/requests.hpp"

namespace ardelle::teacher {
namespace {

using testing::FakePronoteServer;
using testing::wallClock;

// Returns the member names in iteration order, so comparing the result with a vector checks the
// order of a payload's members as well as their presence.
std::vector<std::string> keysOf(const Json& object) {
  std::vector<std::string> keys;
  for (const auto& [k, v] : object.items()) {
    keys.push_back(k);
  }
  return keys;
}

// GoogleTest builds this fixture anew for each test, so handlers and logged requests don't carry
// over from one test to the next. The server is declared before the session because the session is
// built from it.
struct RequestsTest : ::testing::Test {
  std::shared_ptr<FakePronoteServer> server = std::make_shared<FakePronoteServer>();
  pronote::SessionPtr session = testing::fakeSession(server);
};

// Covers both ways of asking for a timetable. The answer is an empty lesson list because only the
// outgoing arguments matter here: the resource, the week and the start date each go out under a
// lower-case and a capitalised name, and both spellings must hold the same value.
TEST_F(RequestsTest, TimetableByWeekSendsDualCaseArguments) {
  server->onData("PageEmploiDuTemps", {{"ListeCours", Json::array()}});
  timetableFromWeek(*session, 20);
  const auto r = server->last("PageEmploiDuTemps");
  EXPECT_EQ(r.signature, (Json{{"onglet", 16}}));
  EXPECT_EQ(
      keysOf(r.data),
      (std::vector<std::string>{
          "estEDTAnnuel", "estEDTPermanence", "avecAbsencesEleve", "avecRessourcesLibrePiedHoraire",
          "avecAbsencesRessource", "avecInfosPrefsGrille", "avecConseilDeClasse",
          "avecCoursSortiePeda", "avecDisponibilites", "avecRetenuesEleve", "edt", "ressource",
          "Ressource", "numeroSemaine", "NumeroSemaine"}));
  EXPECT_EQ(r.data["ressource"], (Json{{"G", 3}, {"L", "M. Martin"}, {"N", "T1"}}));
  EXPECT_EQ(r.data["Ressource"], r.data["ressource"]);
  EXPECT_EQ(r.data["NumeroSemaine"], 20);

  // The handler set above also answers this second request. 5 March 2025 at 8:00 must go out as
  // "5/3/2025 8:0:0", day first and without zero padding.
  timetableFromIntervals(*session, wallClock(2025, 3, 5, 8));
  const auto i = server->last("PageEmploiDuTemps");
  EXPECT_EQ(i.data["dateDebut"], (Json{{"_T", 7}, {"V", "5/3/2025 8:0:0"}}));
  EXPECT_EQ(i.data["DateDebut"], i.data["dateDebut"]);
}

// Follows the fallback through its three forms of request: an empty ressource, then the teacher's
// own reference, then no ressource member at all. The search stops at the first answer that has
// content.
TEST_F(RequestsTest, DefaultGradePageTriesUntilAnAnswerHasContent) {
  // Captured by reference, so the handler can answer the first PageNotes request differently from
  // the later ones.
  int attempt = 0;
  server->on("Navigation",
             [](const Json&) -> Json { throw FakePronoteServer::ServerRefusal("no"); });
  // The first answer has two members and no class list, and must be passed over. The second adds
  // listeClasses to two other members and must be kept.
  server->on("PageNotes", [&](const Json&) {
    ++attempt;
    if (attempt == 1) {
      return Json{{"a", 1}, {"b", 2}};
    }
    return Json{{"listeClasses", {{"V", {{{"N", "C1"}, {"L", "4A"}}}}}}, {"x", 1}, {"y", 2}};
  });
  const GradePage page = teacherGradesDefault(*session, session->instance->periods[0]);
  ASSERT_EQ(page.classes.size(), 1u);
  EXPECT_EQ(*page.rawKeys, (std::vector<std::string>{"listeClasses", "x", "y"}));
  auto seen = server->seen();
  ASSERT_EQ(seen.size(), 3u);  // Navigation (refused, ignored), two PageNotes
  EXPECT_EQ(seen[1].data["ressource"], Json::object());
  EXPECT_EQ(seen[2].data["ressource"], (Json{{"G", 3}, {"L", "M. Martin"}, {"N", "T1"}}));
  EXPECT_EQ(seen[2].data["periode"], (Json{{"N", "P1"}, {"G", 2}, {"L", "Trimestre 1"}}));

  // With each PageNotes request refused, the call must try its three forms and still return a
  // usable page: no exception, a default scale of "20" and a list of raw keys that is present but
  // empty.
  server->on("PageNotes", [](const Json&) -> Json { throw FakePronoteServer::ServerRefusal("x"); });
  server->clear();
  const GradePage empty = teacherGradesDefault(*session, session->instance->periods[0]);
  EXPECT_FALSE(server->last("PageNotes").data.contains("ressource"));  // third attempt
  EXPECT_EQ(Json(empty)["defaultScale"], "20");
  EXPECT_TRUE(empty.rawKeys->empty());
}

// D1 stays because its class lists "trimestre 1", which matches the asked "Trimestre 1" apart from
// case. D2 stays because it names no class and so no period to contradict the request. D3 lists
// only "Trimestre 2" and is dropped.
TEST_F(RequestsTest, GradesKeepTheAskedPeriod) {
  server->onData(
      "PageNotes",
      {{"listeDevoirs",
        {{"_T", 24},
         {"V",
          {{{"N", "D1"},
            {"listeClasses",
             {{"_T", 24},
              {"V", {{{"listePeriodes", {{"_T", 24}, {"V", {{{"L", "trimestre 1"}}}}}}}}}}}},
           {{"N", "D2"}},
           {{"N", "D3"},
            {"listeClasses",
             {{"_T", 24},
              {"V", {{{"listePeriodes", {{"_T", 24}, {"V", {{{"L", "Trimestre 2"}}}}}}}}}}}}}}}}});
  const GradePage page = teacherGrades(*session, {{"N", "C1"}, {"G", 1}, {"L", "4A"}},
                                       session->instance->periods[0], {{"N", "S1"}});
  std::vector<std::string> ids;
  for (const auto& a : page.assignments) {
    ids.push_back(a.id);
  }
  EXPECT_EQ(ids, (std::vector<std::string>{"D1", "D2"}));
}

TEST_F(RequestsTest, ReportCardRefusalAndPdfAddress) {
  // An empty PageBulletins object counts as an unavailable page and must throw, whereas the next
  // answer, with an empty ListeServices, is accepted as a report card without services.
  server->onData("Navigation", Json::object());
  server->onData("PageBulletins", Json::object());
  EXPECT_THROW(gradebook(*session, session->instance->periods[0], Json(), Json()),
               pronote::PageUnavailableError);
  server->onData("PageBulletins", {{"ListeServices", Json::array()}, {"graphe", ""}});
  // The address arrives relative and unescaped. It must be joined to the instance's address and
  // percent-encoded byte by byte in UTF-8: the space becomes %20 and é becomes %C3%A9, while the
  // slash stays.
  server->onData("GenerationPDF", {{"url", {{"V", "FichiersExternes/bulletin élève.pdf"}}}});
  const ReportCard card = gradebook(*session, {"P1", 1, "T1", {}, {}}, Json(), Json());
  EXPECT_EQ(card.url,
            "https://pronote.test/pronote/FichiersExternes/bulletin%20%C3%A9l%C3%A8ve.pdf");
  // The period was passed with 1 as its second field, yet G goes out as 2, so the given value is
  // not simply forwarded. The null class reference goes out as an empty object.
  EXPECT_EQ(server->last("PageBulletins").data["periode"]["G"], 2);
  EXPECT_EQ(server->last("PageBulletins").data["classe"], Json::object());
}

// Runs a screen record through both conversions, from_json into the save structure and then the
// request payload, and compares the whole payload. Negative ids mark the entities here; the
// uploaded file's entityId -1002 is the id of the lesson content it belongs to, and must come out
// as N in ListeFichiers.
TEST_F(RequestsTest, LessonBookSavePayload) {
  server->onData("SaisieCahierDeTextes", {{"RapportSaisie", {{"taf", {{"V", {{"N", "H9"}}}}}}}});
  LessonBookSave save;
  from_json(Json::parse(R"({
    "courseId": "C7", "weekNumber": 20,
    "entries": [{"id": -1001, "operation": 1, "published": true, "noteNextSession": "n",
      "privateComment": "p",
      "contents": [{"id": -1002, "operation": 1, "category": {"id": "K1", "kind": 2},
        "educationalPath": 3, "themes": [], "description": "<p>c</p>",
        "attachments": [{"id": "F1", "kind": 1, "name": "a.pdf", "operation": 2}]}],
      "homework": [{"id": -1003, "operation": 1, "description": "<p>h</p>", "date": "20/1/2025 0:0:0",
        "difficulty": 1, "duration": 30, "returnKind": 0, "themes": [], "attachments": [],
        "forAllStudents": false}]}],
    "uploadedFiles": [{"entityId": -1002, "kind": 0, "name": "b.pdf", "uploadId": "U1"}]
  })"),
            save);
  // The homework id is read from RapportSaisie, taf, V, N in the answer.
  EXPECT_EQ(teacherCahierSave(*session, save).homeworkId, "H9");
  // Besides renaming members, the payload wraps descriptions as type 21 and dates as type 7, and
  // adds members the record lacks, such as the empty ListeModeles and forcerSaisie. The uploaded
  // file's kind 0 goes out as G 1, and its name is repeated as url.
  const Json expected = Json::parse(R"({
    "cours": {"N": "C7"}, "numeroSemaine": 20, "ListeModeles": [], "listeCategories": [],
    "ListeCahierDeTextes": [{"N": -1001, "E": 1, "Publie": true, "noteProchaineSeance": "n",
      "commentairePrive": "p",
      "Contenus": [{"N": -1002, "E": 1, "Categorie": {"N": "K1", "G": 2}, "parcoursEducatif": 3,
        "ListeThemes": [], "Descriptif": {"_T": 21, "V": "<p>c</p>"},
        "ListeDocumentsJoints": [{"N": "F1", "G": 1, "L": "a.pdf", "E": 2, "estUnLienInterne": false}]}],
      "ListeTravauxAFaire": [{"N": -1003, "E": 1, "Descriptif": {"_T": 21, "V": "<p>h</p>"},
        "avecMiseEnForme": false, "Date": {"_T": 7, "V": "20/1/2025 0:0:0"}, "niveauDifficulte": 1,
        "duree": 30, "genreRendu": 0, "ListeThemes": [], "ListeDocumentsJoints": [],
        "estPourTous": false}]}],
    "ListeFichiers": [{"N": -1002, "G": 1, "L": "b.pdf", "E": 1, "IDFichier": "U1", "url": "b.pdf",
      "estUnLienInterne": false}],
    "forcerSaisie": false
  })");
  const auto sent = server->last("SaisieCahierDeTextes");
  EXPECT_EQ(sent.data.dump(), Json(expected).dump());  // member order included
  EXPECT_EQ(sent.signature, (Json{{"onglet", 28}}));
  // A record without courseId must be refused while it is being read, before a request can be
  // built from it.
  LessonBookSave broken;
  EXPECT_THROW(from_json(Json{{"weekNumber", 3}}, broken), std::invalid_argument);
}

TEST_F(RequestsTest, AttendanceSavePayload) {
  server->onData("SaisieAbsences", Json::object());
  AttendanceSave save;
  from_json(Json{{"courseId", "C7"},
                 {"appelFait", true},
                 {"date", "2025-01-15"},
                 {"placeSaisieDebut", 12},
                 {"placeSaisieFin", 13},
                 {"students", Json::array()}},
            save);
  // The record above has no week number, so the test sets it on the structure before saving.
  save.weekNumber = 20;
  teacherAttendanceSave(*session, save);
  const auto sent = server->last("SaisieAbsences");
  EXPECT_EQ(keysOf(sent.data),
            (std::vector<std::string>{"cours", "appelFait", "numeroSemaine", "placeSaisieDebut",
                                      "placeSaisieFin", "placeCours", "dureeCours", "professeur",
                                      "date", "listeColonnes", "listeEleves", "listeFichiers"}));
  // The record covers blocks 12 to 13, both included, which makes a length of 2. placeCours must
  // be 2, not the 12 that was given.
  EXPECT_EQ(sent.data["placeCours"], 2);
  EXPECT_EQ(sent.data["dureeCours"], 2);
  // The ISO day "2025-01-15" becomes midnight of that day in Pronote's unpadded, day-first form.
  EXPECT_EQ(sent.data["date"], (Json{{"_T", 7}, {"V", "15/1/2025 0:0:0"}}));
  EXPECT_EQ(sent.data["cours"], (Json{{"N", "C7"}, {"G", 0}}));
}

TEST(SaveRecords, MissingOrIllTypedMembersAreRefusedByName) {
  // Leaves out homework, themes and descriptions on purpose: the reader must accept a record
  // without them, so the cases below fail only through the member they change.
  const Json lesson = Json::parse(R"({"courseId": "C7", "weekNumber": 20,
    "entries": [{"id": -1001, "operation": 1, "published": true, "contents": [
      {"id": -1002, "operation": 1, "attachments": [{"id": "F1", "operation": 2}]}]}]})");
  const Json rollCall = {{"courseId", "C7"},     {"appelFait", true},
                         {"date", "2025-01-15"}, {"placeSaisieDebut", 12},
                         {"placeSaisieFin", 13}, {"students", Json::array()}};
  struct Case {
    const char* pointer;  // the member changed, as a JSON pointer
    Json value;           // null: removed
    const char* message;
  };
  // 4294967297 is 2^32 + 1 and would turn into the valid operation 1 if cut to 32 bits, so the
  // range must be checked on the wide value. 1e300 is a floating-point number, and 0 lies just
  // below the range 1 to 3.
  const Case lessonCases[] = {
      {"/entries", nullptr, "le membre « entries » manque"},
      {"/entries", Json::object(), "le membre « entries » doit être une liste"},
      {"/entries/0/published", nullptr, "le membre « entries[0].published » manque"},
      {"/entries/0/published", "true",
       "le membre « entries[0].published » doit valoir vrai ou faux"},
      {"/entries/0/operation", 4294967297LL, "« entries[0].operation » doit être un nombre entier"},
      {"/weekNumber", 1e300, "« weekNumber » doit être un nombre entier"},
      {"/entries/0/contents", "x", "« entries[0].contents » doit être une liste"},
      {"/entries/0/contents/0/attachments/0/operation", 0,
       "« entries[0].contents[0].attachments[0].operation » doit être un nombre entier de 1 à 3"},
  };
  // 4294967308 is 2^32 + 12, which would pass for block 12 after a cut to 32 bits. The number 1
  // must not be taken for true.
  const Case rollCallCases[] = {
      {"/students", nullptr, "le membre « students » manque"},
      {"/students", Json::object(), "le membre « students » doit être une liste"},
      {"/placeSaisieDebut", 4294967308LL, "« placeSaisieDebut » doit être un nombre entier"},
      {"/appelFait", 1, "« appelFait » doit valoir vrai ou faux"},
  };
  // Takes the record by value, so each case starts from the untouched valid one. Removal goes
  // through the parent, since a member can only be erased from the object that holds it.
  auto changed = [](Json record, const Case& c) {
    const Json::json_pointer at(c.pointer);
    if (c.value.is_null()) {
      record[at.parent_pointer()].erase(at.back());
    } else {
      record[at] = c.value;
    }
    return record;
  };
  // Each case changes one member of a valid record; the reader must refuse it
  // with a text naming that member.
  auto expectRefused = [&changed](const Json& valid, const auto& cases, auto record) {
    // Checks first that the unchanged record is read without error; otherwise a refusal below
    // would prove nothing about the changed member.
    ASSERT_NO_THROW(from_json(valid, record));
    for (const auto& c : cases) {
      SCOPED_TRACE(c.pointer);
      try {
        from_json(changed(valid, c), record);
        ADD_FAILURE() << "accepted";
      } catch (const std::invalid_argument& e) {
        // Looks for a fragment, so a case may leave out the start of the text or the bounds that
        // follow "nombre entier".
        EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
      }
    }
  };
  expectRefused(lesson, lessonCases, LessonBookSave{});
  expectRefused(rollCall, rollCallCases, AttendanceSave{});
}

TEST_F(RequestsTest, LessonResourcesOfAnInterval) {
  // Builds a one-hour lesson from 10:00 to 11:00 on the given day.
  auto resource = [](const std::string& id, const std::string& day) {
    return Json{{"N", id},
                {"Date", {{"_T", 7}, {"V", day + " 10:00:00"}}},
                {"DateFin", {{"_T", 7}, {"V", day + " 11:00:00"}}},
                {"Matiere", {{"V", {{"N", "M"}, {"L", "MATHS"}}}}}};
  };
  server->onData("PageCahierDeTexte",
                 {{"ListeCahierDeTextes",
                   {{"V",
                     {resource("R0", "12/01/2025"), resource("R1", "13/01/2025"),
                      resource("R2", "17/01/2025"), resource("R3", "18/01/2025")}}}}});
  // The bounds are both at noon, yet R1, which ended at 11:00 on the first day, must be kept: the
  // interval counts in whole days. R0 and R3 fall one day outside it and must be dropped, although
  // the answer contains them.
  const auto list =
      resourcesFromIntervals(*session, wallClock(2025, 1, 13, 12), wallClock(2025, 1, 17, 12));
  // Both days lie in week 20, so the domain asked for is that single week.
  EXPECT_EQ(server->last("PageCahierDeTexte").data["domaine"],
            (Json{{"_T", 8}, {"V", "[20..20]"}}));
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].id, "R1");
  EXPECT_EQ(list[1].id, "R2");
}

TEST_F(RequestsTest, RepliesNeedMessagesAndUseNewTemporaryIds) {
  DiscussionCache cache;
  auto d = std::make_shared<Discussion>();
  d->participantsMessageID = "K1";
  // Without loaded messages there is nothing to reply to. With messages but no send action, the
  // error is a different one. Both must be thrown before a request leaves.
  EXPECT_THROW(discussionSendMessage(*session, cache, d, "x"),
               pronote::DiscussionMessagesMissingError);
  d->messages = DiscussionMessages{};
  EXPECT_THROW(discussionSendMessage(*session, cache, d, "x"), pronote::DiscussionActionError);
  EXPECT_TRUE(server->seen().empty());  // nothing was sent

  d->messages->sendAction = 4;
  d->messages->defaultReplyMessageID = "M2";
  server->onData("SaisieMessage", Json::object());
  server->onData("ListeMessagerie", Json::object());
  // Sending reloads the messages, so this answer must again provide the message to reply to and
  // the "Envoyer" button; the second send below relies on them.
  server->onData("ListeMessages", {{"messagePourReponse", {{"V", {{"N", "M2"}}}}},
                                   {"listeBoutons", {{"V", {{{"L", "Envoyer"}, {"G", 4}}}}}}});
  discussionSendMessage(*session, cache, d, "Bonjour");
  session->user->authorizations.hasAdvancedDiscussionEditor = true;
  discussionSendMessage(*session, cache, d, "<p>Re</p>", true);
  auto seen = server->seen();
  // Each send makes three requests: the message itself, the discussion list, then the messages.
  // The second message is therefore at index 3.
  ASSERT_EQ(seen.size(), 6u);
  EXPECT_EQ(seen[0].data["contenu"], "Bonjour");
  EXPECT_EQ(seen[0].data["bouton"], (Json{{"N", 0}, {"G", 4}}));
  EXPECT_EQ(seen[0].data["messagePourReponse"], (Json{{"G", 0}, {"N", "M2"}}));
  EXPECT_EQ(seen[1].function, "ListeMessagerie");
  EXPECT_EQ(seen[2].function, "ListeMessages");
  EXPECT_EQ(seen[2].data["marquerCommeLu"], false);
  // With the advanced editor the content goes out as typed HTML instead of a plain string.
  EXPECT_EQ(seen[3].data["contenu"], (Json{{"_T", 21}, {"V", "<p>Re</p>"}}));
  EXPECT_EQ(seen[3].data["bouton"]["G"], 2);  // parents and students included
  const long first = seen[0].data["brouillon"]["N"];
  const long second = seen[3].data["brouillon"]["N"];
  // Only the order is checked, not exact ids: each draft needs a new temporary id, lower than the
  // one before.
  EXPECT_LT(first, -1000);
  EXPECT_LT(second, first);
}

}  // namespace
}  // namespace ardelle::teacher
