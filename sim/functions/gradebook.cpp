// Classes, services, students, grade pages and report cards.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "sim/crypto.hpp"
#include "sim/functions/school_access.hpp"
#include "sim/instance.hpp"

namespace pronote_sim {
namespace {

using Kind = FunctionFailure::Kind;

// A class stored without a kind counts as kind 1, the same default gradePage uses when it lists
// classes.
Json classRefs(const Json& s) {
  Json out = Json::array();
  for (const auto& cl : s["classes"]) {
    out.push_back(ref(cl["id"], cl.value("kind", 1), cl["name"]));
  }
  return out;
}

// Returns a reference into the school data, so it stays usable only while the caller is inside the
// school's with() callback. An unknown id ends the request with a signature failure, which is why
// callers use the result without testing it.
const Json& periodById(const Json& s, const std::string& id) {
  const Json* p = findById(s["periods"], id);
  if (p == nullptr) {
    throw FunctionFailure(Kind::Signature, "Période inconnue.");
  }
  return *p;
}

// Same contract as periodById: a reference into the school data, or a signature failure. Some
// handlers call it for the failure alone and drop the result.
const Json& classById(const Json& s, const std::string& id) {
  const Json* cl = findById(s["classes"], id);
  if (cl == nullptr) {
    throw FunctionFailure(Kind::Signature, "Classe ou groupe inconnu.");
  }
  return *cl;
}

Json listeClassesGroupes(CallContext& c) {
  return c.instance.school().with([&](Json& s) {
    return Json{{"listeClassesGroupes", listOf(classRefs(s))}};
  });
}

Json listeServices(CallContext& c) {
  std::string classId = refId(c.data, "Ressource");
  std::string teacher = teacherName(c);
  return c.instance.school().with([&](Json& s) {
    // Refuses an unknown class up front; otherwise the loop would match nothing and answer with an
    // empty list, as for a class that has no service.
    classById(s, classId);
    Json out = Json::array();
    for (const auto& sv : s["services"]) {
      if (sv["classId"] != classId) {
        continue;
      }
      // A service whose subject can't be found is still listed, with an empty subject label.
      const Json* subject = findById(s["subjects"], sv["subjectId"]);
      out.push_back({{"N", sv["id"]},
                     {"G", 0},
                     {"L", sv["name"]},
                     {"matiere", typed(24, {{"N", sv["subjectId"]},
                                            {"L", subject ? (*subject)["name"] : Json("")}})},
                     {"professeur", typed(24, {{"L", teacher}})}});
    }
    return Json{{"services", listOf(out)}};
  });
}

Json listeEleves(CallContext& c) {
  std::string classId = refId(c.data, "ressource");
  return c.instance.school().with([&](Json& s) {
    // Called for its failure only, so that an unknown class is refused rather than passed on to
    // classStudents.
    classById(s, classId);
    Json out = Json::array();
    for (const auto& st : classStudents(s, classId)) {
      out.push_back(ref(st["id"], 4, st["name"]));
    }
    return Json{{"listeEleves", listOf(out)}};
  });
}

// Turns a grade, scale or coefficient text into a number: "12,5" gives 12.5. Empty text, text
// starting with '|' and text std::stod can't read give nullopt, which lets callers tell "no
// number" from a zero. Only the first comma is turned into a point.
std::optional<double> gradeValue(const std::string& text) {
  if (text.empty() || text[0] == '|') {
    return std::nullopt;
  }
  std::string t = text;
  if (auto comma = t.find(','); comma != std::string::npos) {
    t[comma] = '.';
  }
  try {
    return std::stod(t);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// Two decimals with a comma: 13.5 becomes "13,50". The buffer holds 15 characters plus the
// terminator, ample for averages on 20 but not for arbitrary doubles.
std::string decimal(double v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%.2f", v);
  std::string s = buf;
  s[s.find('.')] = ',';
  return s;
}

// Builds the whole grade-entry answer from the service, the chosen period and the students of the
// service's class. It only reads the school data, and the references passed in point into that
// data, so it must run inside with().
Json gradePage(const Json& s, const Json& service, const Json& period, const std::string& teacher) {
  const Json& group = classById(s, service["classId"]);
  const Json* subject = findById(s["subjects"], service["subjectId"]);
  Json periodsOfClass = Json::array();
  for (const auto& p : s["periods"]) {
    periodsOfClass.push_back({{"N", p["id"]},
                              {"L", p["name"]},
                              {"G", 2},
                              {"A", true},
                              {"estEvaluationCloturee", false}});
  }
  Json servicePeriods = Json::array();
  for (const auto& p : s["periods"]) {
    servicePeriods.push_back({{"N", p["id"]},
                              {"L", p["name"]},
                              {"arrondiEleve", typed(10, "0,01")},
                              {"arrondiClasse", typed(10, "0,01")}});
  }
  Json serviceWire = {
      {"N", service["id"]},
      {"L", service["name"]},
      {"matiere", typed(24, {{"N", service["subjectId"]},
                             {"L", subject ? (*subject)["name"] : Json("")},
                             {"couleur", subject ? (*subject)["color"] : Json("")}})},
      {"professeur", typed(24, {{"L", teacher}})},
      {"classe", typed(24, {{"N", group["id"]}, {"L", group["name"]}})},
      {"coefficientGeneral", typed(10, service.value("coefficient", "1"))},
      {"listePeriodes", listOf(servicePeriods)}};
  // Fetched once and used twice, for the grades of each assignment and for the student list, so
  // both follow the same order.
  std::vector<Json> students = classStudents(s, group["id"]);
  Json devoirs = Json::array();
  for (const auto& a : s["assignments"]) {
    // An assignment must match both the service and the period; the same service has assignments
    // in other periods too when several are stored.
    if (a["serviceId"] != service["id"] || a["periodId"] != period["id"]) {
      continue;
    }
    Json grades = Json::array();
    for (const auto& st : students) {
      const std::string sid = st["id"];
      // The key has to be tested first because the data is const here and indexing a missing key
      // can't create it. A student without a grade is left out of the assignment's list, and a
      // grade held by someone outside the class is not sent.
      if (!a["grades"].contains(sid)) {
        continue;
      }
      grades.push_back({{"N", sid}, {"L", st["name"]}, {"Note", typed(10, a["grades"][sid])}});
    }
    devoirs.push_back(
        {{"N", a["id"]},
         {"G", 60},
         {"date", typed(7, a["date"])},
         {"commentaire", a["name"]},
         {"bareme", typed(10, a["scale"])},
         {"coefficient", typed(10, a["coefficient"])},
         {"verrouille", a.value("locked", false)},
         {"datePublication", typed(7, a["publicationDate"])},
         {"listeClasses",
          listOf(Json::array(
              {{{"N", group["id"]},
                {"L", group["name"]},
                {"listePeriodes", listOf(Json::array({ref(period["id"], 2, period["name"])}))}}}))},
         {"listeEleves", listOf(grades)}});
  }
  Json eleves = Json::array();
  int position = 0;
  for (const auto& st : students) {
    // The home class comes from the student, not from the service: in a group that mixes classes,
    // each student shows their own class.
    const Json* home = findById(s["classes"], st["classId"]);
    Json e = {
        {"N", st["id"]},
        {"L", st["name"]},
        {"G", 4},
        {"P", ++position},
        {"classe", typed(24, {{"N", st["classId"]},
                              {"L", home ? (*home)["name"] : Json("")},
                              {"datesDebut", listOf(Json::array({st.value("arrival", "")}))}})}};
    // The field is sent only for students who have it stored; the others carry no empty
    // placeholder.
    if (st.contains("specialNeeds")) {
      e["projetsAccompagnement"] = st["specialNeeds"];
    }
    eleves.push_back(e);
  }
  Json classes = Json::array();
  // Lists the school's classes and groups, not just the one of this service. They share one period
  // list, and the period being shown is the default for each.
  for (const auto& cl : s["classes"]) {
    classes.push_back({{"N", cl["id"]},
                       {"L", cl["name"]},
                       {"G", cl.value("kind", 1)},
                       {"periodeParDefaut", typed(24, ref(period["id"], 2, period["name"]))},
                       {"listePeriodes", listOf(periodsOfClass)}});
  }
  return {{"service", typed(24, serviceWire)},
          {"listeDevoirs", listOf(devoirs)},
          {"listeEleves", listOf(eleves)},
          {"listeClasses", listOf(classes)},
          {"baremeParDefaut", typed(10, "20")}};
}

Json pageNotes(CallContext& c) {
  std::string serviceId = refId(c.data, "service");
  std::string periodId = refId(c.data, "periode");
  std::string teacher = teacherName(c);
  return c.instance.school().with([&](Json& s) {
    // Without a service the page opens on the teacher's first one, as the
    // grade-entry tab does.
    const Json* service =
        serviceId.empty() ? &s["services"][0] : findById(s["services"], serviceId);
    if (service == nullptr) {
      throw FunctionFailure(Kind::Signature, "Service inconnu.");
    }
    // Without a period the first stored one is used. Both branches yield a reference into the
    // school data, so nothing is copied.
    const Json& period = periodId.empty() ? s["periods"][0] : periodById(s, periodId);
    std::string classId = refId(c.data, "ressource");
    // The resource may be absent, the class of the service, or the teacher's own id. Anything else
    // means the request pairs a service with a foreign class and is refused.
    if (!classId.empty() && classId != (*service)["classId"] && classId != teacherId(c)) {
      throw FunctionFailure(Kind::Signature, "Ce service n'appartient pas à cette classe.");
    }
    return gradePage(s, *service, period, teacher);
  });
}

// Classes and groups the student belongs to.
std::vector<std::string> groupsOf(const Json& s, const std::string& studentId) {
  // Ids come out in the stored order of the classes. A student usually has several, for instance a
  // class and a group, so the search doesn't stop at the first match.
  std::vector<std::string> groups;
  for (const auto& cl : s["classes"]) {
    for (const auto& id : cl["students"]) {
      if (id == studentId) {
        groups.push_back(cl["id"]);
      }
    }
  }
  return groups;
}

// Each graded student's weighted average on 20 in the service over the period.
std::map<std::string, double> serviceAverages(const Json& s, const Json& service,
                                              const Json& period) {
  // Holds the running weighted sum and total weight by student id; a new pair starts at zero. With
  // 15 on 20 at coefficient 1 and 8 on 10 at coefficient 2, the sum is 15 + 16 * 2 = 47, the
  // weight 3 and the average about 15.67.
  std::map<std::string, std::pair<double, double>> perStudent;  // sum, weight
  for (const auto& a : s["assignments"]) {
    if (a["serviceId"] != service["id"] || a["periodId"] != period["id"]) {
      continue;
    }
    // An unreadable scale counts as 20 and an unreadable coefficient as 1, so one bad text doesn't
    // drop the assignment.
    double scale = gradeValue(a["scale"]).value_or(20);
    double coef = gradeValue(a["coefficient"]).value_or(1);
    for (const auto& [sid, g] : a["grades"].items()) {
      // A mark without a numeric value adds neither to the sum nor to the weight, so it doesn't
      // pull the average down. A student who has only such marks gets no entry in the result,
      // which callers read as "no average".
      if (auto v = gradeValue(g)) {
        perStudent[sid].first += *v / scale * 20 * coef;
        perStudent[sid].second += coef;
      }
    }
  }
  std::map<std::string, double> averages;
  for (const auto& [sid, p] : perStudent) {
    averages[sid] = p.first / p.second;
  }
  return averages;
}

// The class average, highest and lowest of a service's averages.
void addClassFigures(Json& line, const std::map<std::string, double>& averages) {
  // With no averages there is no first element to start from and the division would be by zero, so
  // the line keeps none of the three figures.
  if (averages.empty()) {
    return;
  }
  double total = 0;
  double highest = averages.begin()->second;
  double lowest = highest;
  for (const auto& [sid, a] : averages) {
    total += a;
    highest = std::max(highest, a);
    lowest = std::min(lowest, a);
  }
  // Each student counts once, whatever the number or weight of their grades: averages of 8, 12 and
  // 16 give "12,00", with "16,00" as highest and "8,00" as lowest.
  line["MoyenneClasse"] = typed(10, decimal(total / static_cast<double>(averages.size())));
  line["MoyenneSup"] = typed(10, decimal(highest));
  line["MoyenneInf"] = typed(10, decimal(lowest));
}

// What the teacher wrote for the student in the service, or a text chosen
// from the average when nothing was written yet.
std::string serviceAppreciation(const Json& s, const std::string& key,
                                std::optional<double> average) {
  // The missing average is tested first because the next condition dereferences it. Exactly 12
  // gets the favourable text.
  std::string fallback = !average         ? "Pas assez d'évaluations."
                         : *average >= 12 ? "Bon trimestre, continuez ainsi."
                                          : "Des efforts à fournir, il faut s'accrocher.";
  // Stored text wins even when the student has no average. The key is student id, period id and
  // service id joined by '/', as pageBulletins builds it.
  return s["appreciations"].value(key, fallback);
}

// Works on the plain mean of the service averages, without service coefficients: 10 and 14 give
// 12, which is enough for the favourable text. The empty case returns early, before the division.
std::string generalAppreciation(const std::vector<double>& averages) {
  if (averages.empty()) {
    return "Trimestre sans évaluation.";
  }
  double sum = 0;
  for (double a : averages) {
    sum += a;
  }
  return sum / static_cast<double>(averages.size()) >= 12
             ? "Élève sérieux et impliqué."
             : "Trimestre fragile, le travail doit être plus régulier.";
}

// One service's line of the report card.
Json reportCardLine(const Json& s, const Json& service, const Json& teacherRef,
                    const std::map<std::string, double>& averages,
                    std::optional<double> studentAverage, const std::string& appreciation) {
  const Json* subject = findById(s["subjects"], service["subjectId"]);
  Json line = {
      {"N", service["id"]},
      {"Matiere",
       typed(24, {{"N", service["subjectId"]},
                  {"L", subject ? (*subject)["name"] : Json("")},
                  {"estServiceGroupe", classById(s, service["classId"]).value("kind", 1) == 2}})},
      {"SurMatiere", typed(24, "")},
      {"Coefficient", typed(10, "1")},
      {"ListeProfesseurs", listOf(Json::array({teacherRef}))}};
  // The student's average is left out when there is none, while the class figures below may still
  // appear because classmates have grades.
  if (studentAverage) {
    line["MoyenneEleve"] = typed(10, decimal(*studentAverage));
  }
  addClassFigures(line, averages);
  line["ListeAppreciations"] = listOf(Json::array({{{"N", "A1"}, {"L", appreciation}}}));
  return line;
}

// Builds one student's report card for a period: finds the classes and groups the student is in,
// computes every student's average for each of their services, then derives the lines and the
// general comment from those.
Json pageBulletins(CallContext& c) {
  std::string studentId = refId(c.data, "eleve");
  std::string periodId = refId(c.data, "periode");
  Json teacherRef = {{"N", teacherId(c)}, {"L", teacherName(c)}};
  return c.instance.school().with([&](Json& s) -> Json {
    // A request without a student gets an empty answer rather than a failure, and its period isn't
    // looked at.
    if (studentId.empty()) {
      return Json::object();
    }
    const Json* st = findStudent(s, studentId);
    if (st == nullptr) {
      throw FunctionFailure(Kind::Signature, "Élève inconnu.");
    }
    const Json& period = periodById(s, periodId);
    auto start = readRequestDate(period["start"]);
    // A period that hasn't begun yields a message in a normal answer, not a failure. One that
    // starts today is already shown, and so is one whose start date can't be read.
    if (start && start->serial() > Day::today().serial()) {
      return Json{{"message", "Le bulletin de cette période n'est pas encore disponible."}};
    }
    std::vector<std::string> groups = groupsOf(s, studentId);
    Json services = Json::array();
    std::vector<double> studentAverages;
    for (const auto& sv : s["services"]) {
      // Keeps the services taught to a class or group the student belongs to, so group lessons
      // appear next to those of the home class.
      if (std::find(groups.begin(), groups.end(), sv["classId"].get<std::string>()) ==
          groups.end()) {
        continue;
      }
      std::map<std::string, double> averages = serviceAverages(s, sv, period);
      std::optional<double> mine;
      // The map covers the whole class, as the class figures need. A service where the student has
      // no average still gets its line but doesn't weigh on the general comment.
      if (auto it = averages.find(studentId); it != averages.end()) {
        mine = it->second;
        studentAverages.push_back(it->second);
      }
      std::string key =
          studentId + "/" + period["id"].get<std::string>() + "/" + sv["id"].get<std::string>();
      services.push_back(
          reportCardLine(s, sv, teacherRef, averages, mine, serviceAppreciation(s, key, mine)));
    }
    // The chart text begins with a backslash followed by the letter n, two characters, because the
    // source escapes the backslash; it is not a line break.
    return Json{
        {"ListeServices", listOf(services)},
        {"ObjetListeAppreciations",
         typed(24, {{"ListeAppreciations",
                     listOf(Json::array({{{"N", "AG"},
                                          {"Intitule", "Appréciation générale"},
                                          {"L", generalAppreciation(studentAverages)}}}))}})},
        {"graphe", "\\nGraphique des moyennes de " + (*st)["name"].get<std::string>()}};
  });
}

Json generationPDF(CallContext& c) {
  std::string periodId = refId(c.data, "periode");
  // The file name comes from the period, so an unknown period fails here, before any token is
  // made. A period named "Trimestre 1" gives "Bulletins Trimestre 1.pdf".
  std::string name = c.instance.school().with([&](Json& s) {
    return "Bulletins " + periodById(s, periodId)["name"].get<std::string>() + ".pdf";
  });
  // The path token is a small JSON text naming the document, encrypted under keys derived from
  // this session's key material and iv. No PDF is produced here; the answer only carries the
  // address, which also names the session id.
  std::string token = encryptHex(Json{{"N", "PDF-" + periodId}, {"Actif", true}}.dump(),
                                 ChannelKeys::derive(c.session.keyMaterial, c.session.iv));
  return {{"url", typed(23, "FichiersExternes/" + token + "/" + name +
                                "?Session=" + std::to_string(c.session.id))}};
}

}  // namespace

// Names must match the client's spelling exactly, including the mixed capitals, since the table
// compares whole strings. Each spec gives only a handler, so needsSignIn keeps its default of
// true.
void registerGradebookFunctions(FunctionTable& table) {
  table.add("listeClassesGroupes", {listeClassesGroupes});
  table.add("ListeServices", {listeServices});
  table.add("ListeEleves", {listeEleves});
  table.add("PageNotes", {pageNotes});
  table.add("PageBulletins", {pageBulletins});
  table.add("GenerationPDF", {generationPDF});
}

}  // namespace pronote_sim
