// The teacher functions of the fixture school, read and written through the
// channel as the client does; a read after a write must show the write.
#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <set>

#include "sim/instance.hpp"
#include "sim/server.hpp"
#include "sim/testing/wire_client.hpp"

namespace pronote_sim {
namespace {

using testing::WireClient;

// Runs a simulated school server in the test process and drives it over its wire channel as the
// signed-in demo teacher. SetUp starts the server, then signIn opens a session and fills general_
// and me_, from which the tests build the references they send. Requests go through call() when
// the answer matters and through refusal() when the error text does. Since GoogleTest builds a
// fresh fixture object for each TEST_F, a test has its own server_ and client_ and must make the
// state it needs. The write tests share one pattern: read a page, save, then read the page again
// and compare.
class TeacherData : public ::testing::Test {
 protected:
  void SetUp() override {
    // Port 0 asks the system for a free port, so the real number is known only from the return
    // value. It must be stored before signIn, which connects to port_.
    port_ = server_.start(0);
    client_ = signIn();
  }
  // Returns the new client instead of storing it, so a test can hold a second session beside
  // client_. It does overwrite general_ and me_ on each call, here with data of the same demo
  // account.
  std::unique_ptr<WireClient> signIn() {
    auto c = std::make_unique<WireClient>(port_);
    c->readPage(c->load("/pronote/professeur.html?fd=1&login=true").body);
    general_ = c->openChannel()["General"];
    // Success is recognised by the "cle" key in the answer. A failure throws because GoogleTest's
    // ASSERT macros work only in functions returning void.
    if (!c->signIn("demo", "demo").contains("cle")) {
      throw std::runtime_error("sign-in failed");
    }
    me_ = c->data("ParametresUtilisateur", Json::object())["ressource"];
    return c;
  }
  Json call(const std::string& fn, const Json& args, int onglet) {
    return client_->data(fn, args, onglet);
  }
  // The signature error message of a refused call.
  std::string refusal(const std::string& fn, const Json& args, int onglet) {
    // Uses the client's raw call() because the error sits in the Signature part, beside the data,
    // so the request envelope is built by hand. The result is "no answer" when nothing came back,
    // the MessageErreur text on a refusal, and "" when the signature carries no error.
    auto a = client_->call(fn, {{"data", args}, {"Signature", {{"onglet", onglet}}}});
    if (!a) {
      return "no answer";
    }
    return (*a)["Signature"].value("MessageErreur", "");
  }
  // Read straight from the server object, not through the channel, so the tests follow the week of
  // the fixture instead of a fixed number.
  int currentWeek() { return server_.instance().school().snapshot()["currentWeek"]; }
  // Sends only the three identifying fields of me_, not the whole resource object received at
  // sign-in.
  Json meRef() { return {{"N", me_["N"]}, {"G", me_["G"]}, {"L", me_["L"]}}; }
  // The resource and the week go out under two spellings of their keys; keep both pairs equal when
  // changing one.
  Json timetable(int week) {
    return call("PageEmploiDuTemps",
                {{"ressource", meRef()},
                 {"Ressource", meRef()},
                 {"numeroSemaine", week},
                 {"NumeroSemaine", week}},
                16);
  }

  // Declared before client_ so that it is destroyed after it: members die in reverse order, and
  // the client must not outlive its server.
  Server server_{Fixture::demo()};
  int port_ = 0;
  std::unique_ptr<WireClient> client_;
  // The "General" part of the channel opening; the tests take the number of slots per day and the
  // list of periods from it.
  Json general_;
  Json me_;
};

// Unwraps a typed value such as {"_T": 24, "V": [...]} to its content. at() throws when "V" is
// missing, so a wrongly shaped answer ends the test instead of passing as null. The result is a
// copy, which makes it fine to loop over directly.
Json listV(const Json& v) { return v.at("V"); }

// Collects a label for each special form met in the current week and compares the whole set at the
// end, so one missing form fails the test whatever the order of the courses.
TEST_F(TeacherData, WeekTimetableHoldsEveryKindOfCourse) {
  Json week = timetable(currentWeek());
  const Json& courses = week["ListeCours"];
  ASSERT_GE(courses.size(), 18u);
  std::set<std::string> seen;
  // regex_match must cover the whole string, so both the zero padding and the time are required:
  // "05/03/2030 08:30:00" fits, "5/3/2030 8:30:00" does not.
  std::regex dateForm(R"(\d{2}/\d{2}/\d{4} \d{2}:\d{2}:\d{2})");
  int blocks = general_["PlacesParJour"];
  for (const auto& c : courses) {
    EXPECT_TRUE(std::regex_match(c["DateDuCours"]["V"].get<std::string>(), dateForm));
    // place counts slots across days, so the remainder is the starting slot within the day, and
    // adding duree - 1 gives the last slot used. With 20 slots a day, place 45 and duree 4 run
    // from slot 5 to 8 and pass; place 38 would reach 21, past the end of the day.
    EXPECT_LT(c["place"].get<int>() % blocks + c["duree"].get<int>() - 1, blocks);
    // Optional flags are read with a default because ordinary courses may leave the key out.
    if (c.value("estSortiePedagogique", false)) {
      seen.insert("activity");
    }
    // Here the presence of the key alone is the mark, whatever its value.
    if (c.contains("estRetenue")) {
      seen.insert("detention");
    }
    if (c.value("estAnnule", false)) {
      seen.insert("canceled");
    }
    if (c.value("dispenseEleve", false)) {
      seen.insert("exempted");
    }
    if (c.value("Statut", "") == "Remplacement") {
      seen.insert("replaced");
    }
    // This form is shown by an absent key: the course gives no end date, so a reader has to work
    // it out.
    if (!c.contains("DateDuCoursFin")) {
      seen.insert("computed end");
    }
    if (c.contains("cahierDeTextes")) {
      seen.insert("lesson book");
    }
  }
  EXPECT_EQ(seen, (std::set<std::string>{"activity", "detention", "canceled", "exempted",
                                         "replaced", "computed end", "lesson book"}));
  // The same week asked by date; another resource's timetable is refused.
  Day monday = server_.instance().school().firstMonday().plus((currentWeek() - 1) * 7 + 2);
  // The date is a Wednesday, two days after the Monday of the week: for week 10, 9 * 7 + 2 = 65
  // days after the first Monday. Asking for a day inside the week shows that the server finds the
  // week from it. The parts are not zero padded, as in "5/3/2030 0:0:0".
  std::string d = std::to_string(monday.day) + "/" + std::to_string(monday.month) + "/" +
                  std::to_string(monday.year) + " 0:0:0";
  Json byDate =
      call("PageEmploiDuTemps", {{"ressource", meRef()}, {"dateDebut", {{"_T", 7}, {"V", d}}}}, 16);
  EXPECT_EQ(byDate["ListeCours"].size(), courses.size());
  EXPECT_NE(
      refusal("PageEmploiDuTemps", {{"ressource", {{"N", "9999P"}}}, {"numeroSemaine", 3}}, 16),
      "");
  // Other weeks have the plain template.
  EXPECT_EQ(timetable(currentWeek() + 1)["ListeCours"].dump().find("estAnnule"), std::string::npos);
}

// Walks down as a user would: the list of classes, then the students and services of each entry,
// then the grade page of one class and service.
TEST_F(TeacherData, ClassesServicesStudentsAndGrades) {
  Json classes = listV(call(
      "listeClassesGroupes",
      {{"palier", nullptr}, {"ressource", nullptr}, {"periode", nullptr}, {"service", nullptr}},
      23)["listeClassesGroupes"]);
  ASSERT_EQ(classes.size(), 4u);
  Json period = general_["ListePeriodes"][0];
  Json periodRef = {{"N", period["N"]}, {"G", 2}, {"L", period["L"]}};
  for (const auto& cl : classes) {
    Json classRef = {{"N", cl["N"]}, {"G", cl["G"]}, {"L", cl["L"]}};
    Json students = listV(call("ListeEleves",
                               {{"ressource", classRef},
                                {"listeRessources", {classRef}},
                                {"periode", periodRef},
                                {"service", nullptr},
                                {"palier", nullptr}},
                               13)["listeEleves"]);
    Json services = listV(call("ListeServices",
                               {{"Professeur", meRef()},
                                {"Ressource", classRef},
                                {"Periode", periodRef},
                                {"Eleve", nullptr},
                                {"Pilier", nullptr}},
                               23)["services"]);
    // Only entries with G 1 are held to these sizes; the others just need at least one service.
    if (cl["G"] == 1) {
      EXPECT_GE(students.size(), 25u);
      EXPECT_LE(students.size(), 35u);
      EXPECT_GE(services.size(), 2u);
      EXPECT_LE(services.size(), 3u);
    }
    // An ASSERT, not an EXPECT, because the next check reads element 0.
    ASSERT_FALSE(services.empty());
    EXPECT_TRUE(services[0]["matiere"]["V"].contains("L"));
  }
  // 4B's grade page: codes, the late arrival and the period's own assignments only.
  Json classRef = {{"N", "CL2"}, {"G", 1}, {"L", "4B"}};
  // CL2 and SV4 are ids of the demo fixture and must belong together; the end of this test shows
  // that SV1 is refused for the same class.
  Json page = call("PageNotes",
                   {{"ressource", classRef},
                    {"periode", periodRef},
                    {"service", {{"N", "SV4"}, {"G", 0}, {"L", "FRANÇAIS"}}}},
                   23);
  Json devoirs = listV(page["listeDevoirs"]);
  ASSERT_FALSE(devoirs.empty());
  std::string all = devoirs.dump();
  // The needles include the JSON quotes, so "|1" must be a complete string value and a longer one
  // such as "|10" does not count.
  for (const char* code : {"\"|1\"", "\"|3\"", "\"|5\""}) {
    EXPECT_NE(all.find(code), std::string::npos) << code;
  }
  for (const auto& d : devoirs) {
    EXPECT_EQ(listV(listV(d["listeClasses"])[0]["listePeriodes"])[0]["L"], period["L"]);
  }
  bool late = false;
  // Compares each first start date with that of the first student. One difference is enough, so it
  // does not matter where in the list the late student stands.
  for (const auto& e : listV(page["listeEleves"])) {
    std::string arrival = listV(e["classe"]["V"]["datesDebut"])[0];
    late = late || arrival != listV(listV(page["listeEleves"])[0]["classe"]["V"]["datesDebut"])[0];
  }
  EXPECT_TRUE(late);
  // The default page (no class, no service) still answers a full page.
  EXPECT_GT(
      call("PageNotes",
           {{"ressource", Json::object()}, {"periode", periodRef}, {"service", Json::object()}}, 23)
          .size(),
      2u);
  EXPECT_NE(
      refusal("PageNotes",
              {{"ressource", classRef}, {"periode", periodRef}, {"service", {{"N", "SV1"}}}}, 23),
      "");
}

TEST_F(TeacherData, ReportCardsAndTheirPdf) {
  Json p1 = {{"N", "P1"}, {"G", 2}, {"L", "Trimestre 1"}};
  // The student is taken from the list of CL1, so the class and student sent to PageBulletins
  // agree.
  Json student = listV(
      call("ListeEleves", {{"ressource", {{"N", "CL1"}}}, {"periode", p1}}, 13)["listeEleves"])[0];
  Json card =
      call("PageBulletins",
           {{"classe", {{"N", "CL1"}}}, {"eleve", {{"N", student["N"]}}}, {"periode", p1}}, 13);
  Json services = listV(card["ListeServices"]);
  ASSERT_GE(services.size(), 2u);
  // Averages are text with a decimal comma and exactly two decimals, such as "8,75" or "12,50".
  std::string avg = services[0]["MoyenneEleve"]["V"];
  EXPECT_TRUE(std::regex_match(avg, std::regex(R"(\d{1,2},\d{2})"))) << avg;
  EXPECT_FALSE(listV(listV(card["ObjetListeAppreciations"])["ListeAppreciations"]).empty());
  // With neither class nor student chosen, the expected answer is an empty object, not an error.
  EXPECT_EQ(call("PageBulletins",
                 {{"classe", Json::object()}, {"eleve", Json::object()}, {"periode", p1}}, 13),
            Json::object());

  Json pdf = call("GenerationPDF", {{"genreGenerationPDF", 2}, {"periode", p1}}, 13);
  std::string url = pdf["url"]["V"];
  // The url in the answer is relative to /pronote/. Its spaces must be encoded, because a raw
  // space would end the target in the HTTP request line.
  std::string target = "/pronote/" + std::regex_replace(url, std::regex(" "), "%20");
  auto r = client_->get(target);
  EXPECT_EQ(r.status, 200);
  EXPECT_TRUE(r.body.starts_with("%PDF-1.4"));
  // The link is sealed with this session's keys: another session cannot use it.
  auto other = signIn();
  // Only the session number is replaced and the sealed part stays as made for client_, so the 404
  // comes from the mismatch between the two.
  std::string foreign = std::regex_replace(target, std::regex("Session=\\d+"),
                                           "Session=" + std::to_string(other->session));
  EXPECT_EQ(other->get(foreign).status, 404);
}

// Follows one entry through its life: find a course without one, create it, read it back, fail to
// change it, then delete its homework.
TEST_F(TeacherData, LessonBookReadsAndWritesBack) {
  int week = currentWeek();
  // Builds an interval covering the previous and the current week: for week 10 it is "[9..10]".
  std::string range = "[" + std::to_string(week - 1) + ".." + std::to_string(week) + "]";
  Json resources = listV(call("PageCahierDeTexte", {{"domaine", {{"_T", 8}, {"V", range}}}},
                              89)["ListeCahierDeTextes"]);
  // Past courses of the week before always have entries.
  ASSERT_FALSE(resources.empty());
  std::string resId = resources[0]["N"];
  Json one =
      listV(call("donneesContenusCDT", {{"pourTAF", true}, {"cahierDeTextes", {{"N", resId}}}},
                 89)["ListeCahierDeTextes"]);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_TRUE(one[0].contains("ListeTravailAFaire"));

  // Write a new entry on a course of next week, then read it back.
  Json next = timetable(week + 1)["ListeCours"];
  std::string courseId;
  for (const auto& c : next) {
    // Takes a course that has contents but no lesson book yet. There is no break, so the last
    // match of the week is used.
    if (!c.contains("cahierDeTextes") && c.contains("ListeContenus")) {
      courseId = c["N"];
    }
  }
  ASSERT_FALSE(courseId.empty());
  Json page = call("PageSaisieCahierDeTextes",
                   {{"cours", {{"N", courseId}, {"G", 0}}},
                    {"numeroSemaine", week + 1},
                    {"avecJoursPresence", true},
                    {"avecCDT", true}},
                   28);
  // The page must start empty, since the checks after the save take element 0 as the entry just
  // written.
  EXPECT_TRUE(listV(page["listeCahiersDeTexte"]).empty());
  EXPECT_TRUE(page["CoursPrecedent"].contains("V"));
  // Negative N values are temporary ids chosen by the client, and E tells what to do with an item:
  // 1 creates, 2 modifies, 3 deletes. The attachment -1004 appears both under its content and in
  // ListeFichiers, and the two ids must match for the file to be tied to the content.
  Json save = {
      {"cours", {{"N", courseId}}},
      {"numeroSemaine", week + 1},
      {"ListeModeles", Json::array()},
      {"listeCategories", Json::array()},
      {"ListeCahierDeTextes",
       Json::array(
           {{{"N", -1001},
             {"E", 1},
             {"Publie", true},
             {"noteProchaineSeance", ""},
             {"commentairePrive", "à revoir"},
             {"Contenus",
              Json::array(
                  {{{"N", -1002},
                    {"E", 1},
                    {"Categorie", {{"N", "3"}, {"G", 3}}},
                    {"parcoursEducatif", -1},
                    {"ListeThemes", Json::array()},
                    {"Descriptif", {{"_T", 21}, {"V", "<p>Le récit d'aventure</p>"}}},
                    {"ListeDocumentsJoints",
                     Json::array({{{"N", -1004}, {"G", 1}, {"L", "plan.pdf"}, {"E", 1}}})}}})},
             {"ListeTravauxAFaire",
              Json::array({{{"N", -1003},
                            {"E", 1},
                            {"Descriptif", {{"_T", 21}, {"V", "<p>Lire le chapitre 3</p>"}}},
                            {"avecMiseEnForme", false},
                            {"Date", {{"_T", 7}, {"V", "5/3/2030 0:0:0"}}},
                            {"niveauDifficulte", 2},
                            {"duree", 30},
                            {"genreRendu", 0},
                            {"ListeThemes", Json::array()},
                            {"ListeDocumentsJoints", Json::array()},
                            {"estPourTous", false}}})}}})},
      {"ListeFichiers",
       Json::array({{{"N", -1004}, {"G", 1}, {"L", "plan.pdf"}, {"E", 1}, {"IDFichier", "u1"}}})},
      {"forcerSaisie", false}};
  Json report = call("SaisieCahierDeTextes", save, 28)["RapportSaisie"];
  // The report gives the ids the server assigned in place of -1002 and -1003. They identify the
  // items in the page read back, and the homework id is needed again for the later edits.
  std::string contentId = report["contenu"]["V"]["N"];
  std::string homeworkId = report["taf"]["V"]["N"];
  Json after = call("PageSaisieCahierDeTextes",
                    {{"cours", {{"N", courseId}, {"G", 0}}}, {"numeroSemaine", week + 1}}, 28);
  Json entry = listV(after["listeCahiersDeTexte"])[0];
  Json content = listV(entry["listeContenus"])[0];
  EXPECT_EQ(content["N"], contentId);
  EXPECT_EQ(content["descriptif"]["V"], "<p>Le récit d'aventure</p>");
  EXPECT_EQ(content["categorie"]["V"]["G"], 3);
  EXPECT_EQ(listV(content["ListePieceJointe"])[0]["L"], "plan.pdf");
  Json hw = listV(entry["ListeTravailAFaire"])[0];
  EXPECT_EQ(hw["N"], homeworkId);
  // The date sent as "5/3/2030 0:0:0" comes back zero padded and without its time, under another
  // key than the one written.
  EXPECT_EQ(hw["PourLe"]["V"], "05/03/2030");
  EXPECT_EQ(hw["pourTousLesEleves"], false);
  EXPECT_EQ(entry["commentairePrive"], "à revoir");
  // The new entry must also show up in the timetable. Searching the dumped text finds its id at
  // whatever depth it is stored.
  EXPECT_NE(timetable(week + 1)["ListeCours"].dump().find(entry["N"].get<std::string>()),
            std::string::npos);

  // Modify then delete the homework; a bad date is refused and changes nothing.
  Json bad = save;
  // Only the entry list is replaced; the course, week and the rest stay as in the first save. The
  // entry now goes by its server id with E 2, and "demain" cannot be read as a date.
  bad["ListeCahierDeTextes"][0] = {
      {"N", entry["N"]},
      {"E", 2},
      {"Contenus", Json::array()},
      {"ListeTravauxAFaire",
       Json::array({{{"N", homeworkId}, {"E", 2}, {"Date", {{"_T", 7}, {"V", "demain"}}}}})}};
  EXPECT_EQ(refusal("SaisieCahierDeTextes", bad, 28), "Date du travail à faire invalide.");
  Json del = bad;
  // A deletion needs just the id and E 3. The enclosing entry keeps E 2 because it is itself
  // modified, not removed.
  del["ListeCahierDeTextes"][0]["ListeTravauxAFaire"] =
      Json::array({{{"N", homeworkId}, {"E", 3}}});
  call("SaisieCahierDeTextes", del, 28);
  Json final = call("PageSaisieCahierDeTextes",
                    {{"cours", {{"N", courseId}, {"G", 0}}}, {"numeroSemaine", week + 1}}, 28);
  EXPECT_TRUE(listV(listV(final["listeCahiersDeTexte"])[0]["ListeTravailAFaire"]).empty());
  // Contents was sent as an empty array in this save, so the one remaining content shows that an
  // empty list means no change, not removal.
  EXPECT_EQ(listV(listV(final["listeCahiersDeTexte"])[0]["listeContenus"]).size(), 1u);
}

// Reads the sheet of one course, tries a roll call with a foreign student, saves a valid one, then
// repeats it and finally removes one event.
TEST_F(TeacherData, RollCallIsSavedAndCheckedBeforeAnyChange) {
  int week = currentWeek();
  std::string courseId;
  Json next = timetable(week + 1)["ListeCours"];
  for (const auto& c : next) {
    if (c.contains("ListeContenus") && !c.contains("estRetenue")) {
      courseId = c["N"];
    }
  }
  // Asks for the sheet anew at each call, so comparisons use what the server holds at that moment.
  auto sheet = [&] {
    return call("PageSaisieAbsences",
                {{"Professeur", meRef()},
                 {"Ressource", {{"N", courseId}}},
                 {"Date", {{"_T", 7}, {"V", "1/1/2030 0:0:0"}}}},
                113);
  };
  Json before = sheet();
  Json students = listV(before["listeEleves"]);
  ASSERT_GE(students.size(), 10u);
  // The first and last slots of the course; the events below span exactly this range.
  int first = before["PlaceSaisieDebut"], last = before["PlaceSaisieFin"];
  std::set<int> kinds;
  for (const auto& col : listV(before["ListeColonnes"])) {
    kinds.insert(col["G"].get<int>());
  }
  // Comparing sets ignores the order and repetition of the columns but fails on a kind missing or
  // added.
  EXPECT_EQ(kinds, (std::set<int>{13, 14, 15, 21, 40, 41, 45}));
  // Builds the entry of the student at position i of the sheet, marked E 2 since the student
  // exists and only the lists below change. The lists not under test are sent empty.
  auto student = [&](int i, Json absences) {
    return Json{{"N", students[i]["N"]},
                {"L", students[i]["L"]},
                {"E", 2},
                {"listeAbsences", absences},
                {"listePunitions", Json::array()},
                {"listeDispenses", Json::array()},
                {"listeDemandesDispense", Json::array()}};
  };
  // Creates a G 13 event for student 0 and a G 14 event with a dureeRetard of 12 for student 1,
  // both under temporary negative ids.
  Json save = {{"cours", {{"N", courseId}, {"G", 0}}},
               {"appelFait", true},
               {"numeroSemaine", week + 1},
               {"placeSaisieDebut", first},
               {"placeSaisieFin", last},
               {"professeur", meRef()},
               {"listeColonnes", Json::array()},
               {"listeFichiers", Json::array()},
               {"listeEleves", Json::array({student(0, Json::array({{{"N", -1},
                                                                     {"G", 13},
                                                                     {"E", 1},
                                                                     {"placeDebut", first},
                                                                     {"placeFin", last},
                                                                     {"ouverte", false}}})),
                                            student(1, Json::array({{{"N", -2},
                                                                     {"G", 14},
                                                                     {"E", 1},
                                                                     {"placeDebut", first},
                                                                     {"placeFin", last},
                                                                     {"ouverte", false},
                                                                     {"dureeRetard", 12}}}))})}};
  // A student of another class spoils the whole roll call, which changes nothing.
  Json wrong = save;
  // The unknown student is added last, after two valid ones. The sheet staying equal to before
  // therefore shows that the whole list is checked before the first event is stored.
  wrong["listeEleves"].push_back({{"N", "E9999"}, {"listeAbsences", Json::array()}});
  EXPECT_NE(refusal("SaisieAbsences", wrong, 113), "");
  EXPECT_EQ(sheet(), before);

  EXPECT_EQ(call("SaisieAbsences", save, 113), Json::object());
  Json after = sheet();
  Json s0 = listV(after["listeEleves"])[0];
  Json s1 = listV(after["listeEleves"])[1];
  EXPECT_EQ(listV(s0["listeColonnes"])[0]["G"], 13);
  Json lateEvent = listV(s1["ListeAbsences"])[0];
  EXPECT_EQ(lateEvent["dureeRetard"], 12);
  EXPECT_EQ(after["appelFait"], true);
  // Saving the same absence twice is refused; removing it works.
  EXPECT_NE(refusal("SaisieAbsences", save, 113), "");
  Json remove = save;
  // The removal names the stored event by the N and tabAbs read from the sheet; the temporary id
  // -2 would not do. Student 0 is left out, so this request says nothing about that absence.
  remove["listeEleves"] =
      Json::array({student(1, Json::array({{{"N", lateEvent["N"]},
                                            {"G", 14},
                                            {"E", 3},
                                            {"placeDebut", first},
                                            {"placeFin", last},
                                            {"ouverte", false},
                                            {"tabAbs", lateEvent["tabAbs"]}}}))});
  call("SaisieAbsences", remove, 113);
  EXPECT_TRUE(listV(listV(sheet()["listeEleves"])[1]["ListeAbsences"]).empty());
}

TEST_F(TeacherData, ARepliedDiscussionMovesToTheTopOfTheList) {
  auto list = [&] {
    return listV(call(
        "ListeMessagerie",
        {{"avecLu", true}, {"avecMessage", true}, {"possessionMessageDiscussionUnique", nullptr}},
        131)["listeMessagerie"]);
  };
  Json top = Json::array();
  for (const auto& d : list()) {
    // Rows of depth 0 are the discussions themselves; deeper rows are nested under them and would
    // upset the positions compared here.
    if (d.value("profondeur", 0) == 0) {
      top.push_back(d);
    }
  }
  ASSERT_GE(top.size(), 2u);
  const Json& second = top[1];
  // The id to reply to is known only after opening the discussion. It is opened without marking it
  // read, so the reply is the only change made on purpose.
  Json read = call("ListeMessages",
                   {{"listePossessionsMessages", second["listePossessionsMessages"]["V"]},
                    {"marquerCommeLu", false},
                    {"nbMessagesVus", 0}},
                   131);
  call("SaisieMessage",
       {{"contenu", "Bien reçu."},
        {"bouton", {{"N", 0}, {"G", 2}}},
        {"messagePourReponse", {{"G", 0}, {"N", read["messagePourReponse"]["V"]["N"]}}}},
       131);
  Json after = list();
  // Discussions are recognised by messagePourParticipants, since their position is what changes.
  // The count must have grown by exactly the one reply.
  EXPECT_EQ(after[0]["messagePourParticipants"], second["messagePourParticipants"]);
  EXPECT_EQ(after[0]["nombreMessages"], second["nombreMessages"].get<int>() + 1);
  // The one that was first comes next.
  std::vector<Json> ids;
  for (const auto& d : after) {
    if (d.value("profondeur", 0) == 0) {
      ids.push_back(d["messagePourParticipants"]);
    }
  }
  ASSERT_GE(ids.size(), 2u);
  EXPECT_EQ(ids[1], top[0]["messagePourParticipants"]);
}

// Checks the list first, then a reply to the first discussion, the refusals, and last a new
// discussion sent to two kinds of recipient.
TEST_F(TeacherData, DiscussionsRepliesAndNewOnes) {
  auto list = [&] {
    return call(
        "ListeMessagerie",
        {{"avecLu", true}, {"avecMessage", true}, {"possessionMessageDiscussionUnique", nullptr}},
        131);
  };
  Json l = list();
  Json items = listV(l["listeMessagerie"]);
  int top = 0;
  bool nested = false;
  std::set<std::string> forms;
  for (const auto& d : items) {
    if (d.value("profondeur", 0) != 0) {
      nested = true;
      continue;
    }
    ++top;
    std::string label = d["libelleDate"];
    // The five patterns exclude one another because regex_match needs the whole label: "08h15",
    // "lundi 8h15", "5/3", "5/3/24" and "05/03/2024" each fit one only. Five entries in the set
    // thus mean that each form occurs in the list.
    if (std::regex_match(label, std::regex(R"(\d{2}h\d{2})"))) {
      forms.insert("hour");
    }
    if (std::regex_match(label, std::regex(R"([a-z]+ \d{1,2}h\d{2})"))) {
      forms.insert("weekday");
    }
    if (std::regex_match(label, std::regex(R"(\d{1,2}/\d{1,2})"))) {
      forms.insert("day/month");
    }
    if (std::regex_match(label, std::regex(R"(\d{1,2}/\d{1,2}/\d{2})"))) {
      forms.insert("short year");
    }
    if (std::regex_match(label, std::regex(R"(\d{2}/\d{2}/\d{4})"))) {
      forms.insert("full year");
    }
  }
  EXPECT_EQ(top, 12);
  EXPECT_TRUE(nested);
  EXPECT_EQ(forms.size(), 5u);

  Json first = items[0];
  // Opened with marquerCommeLu true, unlike the other reads; the check that nbNonLus is 0 further
  // down depends on it.
  Json read = call("ListeMessages",
                   {{"listePossessionsMessages", first["listePossessionsMessages"]["V"]},
                    {"marquerCommeLu", true},
                    {"nbMessagesVus", 0}},
                   131);
  std::string replyTo = read["messagePourReponse"]["V"]["N"];
  // rfind with position 0 tests for a prefix, so the label may go on after "Envoyer".
  EXPECT_EQ(listV(read["listeBoutons"])[0]["L"].get<std::string>().rfind("Envoyer", 0), 0u);
  call("SaisieMessage",
       {{"contenu", {{"_T", 21}, {"V", "<p>Merci !</p>"}}},
        {"bouton", {{"N", 0}, {"G", 2}}},
        {"brouillon", {{"N", -1001}, {"E", 1}}},
        {"genreDiscussion", 0},
        {"messagePourReponse", {{"G", 0}, {"N", replyTo}}},
        {"listeFichiers", Json::array()}},
       131);
  Json again = call("ListeMessages",
                    {{"listePossessionsMessages", first["listePossessionsMessages"]["V"]},
                     {"marquerCommeLu", false},
                     {"nbMessagesVus", 0}},
                    131);
  // Messages are listed oldest first here, so the reply just sent is the last one.
  Json last = listV(again["listeMessages"]).back();
  EXPECT_EQ(last["contenu"]["V"], "<p>Merci !</p>");
  EXPECT_EQ(last["public_gauche"], "Moi");
  EXPECT_EQ(listV(list()["listeMessagerie"])[0]["nbNonLus"], 0);

  // Closed discussions take no reply; an empty message is refused.
  for (const auto& d : items) {
    // Tries the first closed discussion only. The missing buttons are what the client would show;
    // the direct call then checks that the server itself refuses the reply.
    if (!d.value("ferme", false)) {
      continue;
    }
    Json msgs = call("ListeMessages",
                     {{"listePossessionsMessages", d["listePossessionsMessages"]["V"]},
                      {"marquerCommeLu", false}},
                     131);
    EXPECT_TRUE(listV(msgs["listeBoutons"]).empty());
    EXPECT_EQ(refusal("SaisieMessage",
                      {{"contenu", "x"},
                       {"messagePourReponse", {{"N", msgs["messagePourReponse"]["V"]["N"]}}}},
                      131),
              "Cette discussion est fermée.");
    break;
  }
  // Uses the discussion that accepted a reply above, so the empty text is the reason for the
  // refusal.
  EXPECT_EQ(
      refusal("SaisieMessage", {{"contenu", ""}, {"messagePourReponse", {{"N", replyTo}}}}, 131),
      "Le message est vide.");

  Json teachers = listV(call("ListeRessourcesPourCommunication",
                             {{"filtreElement", meRef()}, {"onglet", {{"N", 0}, {"G", 3}}}},
                             131)["listeRessourcesPourCommunication"]);
  Json staff = listV(call("ListePublics",
                          {{"genres", {{"_T", 26}, {"V", "[34]"}}}, {"pourMessagerie", true}},
                          131)["listePublics"]);
  ASSERT_FALSE(teachers.empty());
  ASSERT_FALSE(staff.empty());
  EXPECT_TRUE(staff[0]["fonction"]["V"].contains("L"));
  // The text and subject are filled in, leaving the unknown recipient as the cause of the refusal.
  EXPECT_NE(refusal("SaisieMessage",
                    {{"contenu", "Bonjour"},
                     {"objet", "Test"},
                     {"listeDestinataires", Json::array({{{"E", 2}, {"G", 3}, {"N", "nobody"}}})}},
                    131),
            "");
  // One recipient of each kind, G 3 from the teachers and G 34 from the staff, both with ids the
  // server has just listed.
  call("SaisieMessage",
       {{"contenu", "Bonjour à tous"},
        {"objet", "Conseil pédagogique"},
        {"estCreationCarnetLiaison", false},
        {"listeFichiers", Json::array()},
        {"listeDestinataires", Json::array({{{"E", 2}, {"G", 3}, {"N", teachers[0]["N"]}},
                                            {{"E", 2}, {"G", 34}, {"N", staff[0]["N"]}}})}},
       131);
  EXPECT_EQ(listV(list()["listeMessagerie"])[0]["objet"], "Conseil pédagogique");
}

// Finds an attachment in the lesson book, builds its download link as a client would, then tries a
// link whose sealed part is made up.
TEST_F(TeacherData, LessonBookAttachmentsDownloadForTheirSessionOnly) {
  int week = currentWeek();
  std::string range = "[" + std::to_string(week - 1) + ".." + std::to_string(week) + "]";
  Json resources = listV(call("PageCahierDeTexte", {{"domaine", {{"_T", 8}, {"V", range}}}},
                              89)["ListeCahierDeTextes"]);
  Json file;
  for (const auto& r : resources) {
    for (const auto& c : listV(r["listeContenus"])) {
      // Most entries may lack attachments, so the search goes through them all and keeps the first
      // file of the last content that has one. Without a match, file stays null and the ASSERT
      // below stops the test.
      if (!listV(c["ListePieceJointe"]).empty()) {
        file = listV(c["ListePieceJointe"])[0];
      }
    }
  }
  ASSERT_TRUE(file.is_object());
  // The sealed path part is the file's id as JSON, encrypted with keys derived from this session's
  // key material and iv. It therefore has to be built from the same client whose session number
  // ends the link.
  std::string sealed = encryptHex(Json{{"N", file["N"]}, {"Actif", true}}.dump(),
                                  ChannelKeys::derive(client_->keyMaterial, client_->iv));
  std::string target = "/pronote/FichiersExternes/" + sealed + "/" + file["L"].get<std::string>() +
                       "?Session=" + std::to_string(client_->session);
  auto r = client_->get(target);
  EXPECT_EQ(r.status, 200);
  EXPECT_TRUE(r.body.starts_with("Fiche de travail"));
  // "00ff" is well-formed hex but was not produced with the session's keys, so the answer is 404
  // even though the session is valid.
  EXPECT_EQ(
      client_
          ->get("/pronote/FichiersExternes/00ff/x.txt?Session=" + std::to_string(client_->session))
          .status,
      404);
}

}  // namespace
}  // namespace pronote_sim
