// The teacher's week: "PageEmploiDuTemps".
#include "sim/functions/school_access.hpp"
#include "sim/instance.hpp"

namespace pronote_sim {
namespace {

using Kind = FunctionFailure::Kind;

// Builds the content lines in a fixed order: subject, teacher, group, then room. A group without a
// kind counts as 1, so estServiceGroupe is true only for an explicit 2. A course with no teacher
// of its own shows the name passed in.
Json lessonContents(const Course& c, const std::string& teacher) {
  Json items = Json::array();
  items.push_back({{"N", c.subject["id"]},
                   {"G", 16},
                   {"L", c.subject["name"]},
                   {"estServiceGroupe", c.group.value("kind", 1) == 2}});
  items.push_back({{"G", 3}, {"L", c.teacher.empty() ? teacher : c.teacher}});
  items.push_back({{"N", c.group["id"]}, {"G", c.group.value("kind", 1)}, {"L", c.group["name"]}});
  // With no room the line is left out altogether, so the list then holds three items instead of
  // four.
  if (!c.room.empty()) {
    items.push_back({{"G", 17}, {"L", c.room}});
  }
  return listOf(items);
}

// Fills the fields all courses share, then branches on the kind. Activities and detentions return
// early, so status, cancellation, exemption, lesson book and memo appear on ordinary lessons only.
Json courseWire(const Json& s, const School& school, const Course& c, const std::string& teacher,
                std::size_t index) {
  Json w = {{"N", c.id},
            {"G", 0},
            {"P", static_cast<int>(index)},
            {"place", coursePlace(s, c)},
            {"duree", c.length},
            {"DateDuCours", typed(7, courseStart(s, school, c))}};
  // Some courses leave their end out; the client computes it from the blocks.
  if (index % 3 != 1) {
    w["DateDuCoursFin"] = typed(7, courseEnd(s, school, c));
  }
  if (c.kind == "activity") {
    w["estSortiePedagogique"] = true;
    w["CouleurFond"] = c.extra.value("color", "#F79646");
    w["motif"] = c.extra.value("motif", "");
    w["accompagnateurs"] = c.extra.value("accompagnateurs", Json::array());
    w["strGenreRess"] = c.extra.value("strGenreRess", "");
    w["strRess"] = c.extra.value("strRess", "");
    return w;
  }
  if (c.kind == "detention") {
    w["estRetenue"] = true;
    w["CouleurFond"] = c.extra.value("color", "#7F7F7F");
    w["ListeContenus"] =
        listOf(Json::array({{{"estHoraire", true}, {"L", c.extra.value("title", "Retenue")}},
                            {{"G", 3}, {"L", teacher}},
                            {{"G", 34}, {"L", c.extra.value("staff", "")}},
                            {{"G", 17}, {"L", c.room}}}));
    return w;
  }
  w["CouleurFond"] = c.subject.value("color", "#FFFFFF");
  w["ListeContenus"] = lessonContents(c, teacher);
  if (!c.status.empty()) {
    w["Statut"] = c.status;
  }
  if (c.canceled) {
    w["estAnnule"] = true;
  }
  if (c.exempted) {
    w["dispenseEleve"] = true;
  }
  // The state is const here, so operator[] cannot add a missing key: lessonBook must already
  // exist.
  const Json& book = s["lessonBook"];
  w["AvecCdT"] = book.contains(c.id);
  if (auto it = book.find(c.id); it != book.end()) {
    // One homework flagged isTest is enough to mark the whole entry; an empty homework list leaves
    // it false.
    bool test = false;
    for (const auto& h : (*it)["homework"]) {
      test = test || h.value("isTest", false);
    }
    w["cahierDeTextes"] = typed(24, {{"N", (*it)["id"]}, {"estDevoir", test}});
  }
  if (c.id.ends_with("-S1")) {
    w["memo"] = "Prévoir le vidéoprojecteur";
  }
  return w;
}

// Answers one week of the teacher's own courses. The resource id is accepted under either
// spelling, and a request naming none passes as the caller's own; another id is refused through
// the signature.
Json pageEmploiDuTemps(CallContext& c) {
  std::string who = refId(c.data, "ressource");
  if (who.empty()) {
    who = refId(c.data, "Ressource");
  }
  if (!who.empty() && who != teacherId(c)) {
    throw FunctionFailure(Kind::Signature,
                          "Vous n'avez pas accès à l'emploi du temps de cette ressource.");
  }
  School& school = c.instance.school();
  int week = 0;
  // An integer week number wins over dateDebut. A week number of another type is passed over, and
  // the date is tried next.
  if (auto it = c.data.find("numeroSemaine"); it != c.data.end() && it->is_number_integer()) {
    week = *it;
  } else if (auto d = c.data.find("dateDebut"); d != c.data.end()) {
    Json v = unwrap(*d);
    auto day = v.is_string() ? readRequestDate(v.get<std::string>()) : std::nullopt;
    if (!day) {
      throw FunctionFailure(Kind::ServerError, "Date de début illisible.");
    }
    // Weeks count from 1 at the school's first Monday: 0 to 6 days after it give week 1, 7 days
    // give week 2, and 16 days give 16 / 7 + 1 = 3.
    week = static_cast<int>((day->serial() - school.firstMonday().serial()) / 7) + 1;
  } else {
    throw FunctionFailure(Kind::ServerError, "Paramètre manquant : numeroSemaine.");
  }
  std::string teacher = teacherName(c);
  return school.with([&](Json& s) {
    Json courses = Json::array();
    // Numbers the courses from 0 in the order weekCourses returns them; courseWire also uses this
    // number to pick which ones lose their end.
    std::size_t i = 0;
    for (const auto& course : weekCourses(s, school, week)) {
      courses.push_back(courseWire(s, school, course, teacher, i++));
    }
    return Json{{"ListeCours", courses},
                {"avecCoursAnnule", true},
                {"absences", {{"joursCycle", listOf(Json::array())}}},
                {"ParametreExportiCal", "sim"}};
  });
}

}  // namespace

void registerTimetableFunctions(FunctionTable& table) {
  table.add("PageEmploiDuTemps", {pageEmploiDuTemps});
}

}  // namespace pronote_sim
