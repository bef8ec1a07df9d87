#include "sim/school_builder.hpp"

#include <array>
#include <string>

namespace pronote_sim {
namespace {

Json defaultBlocks() {
  static const char* kBlocks[][2] = {{"08h00", "08h55"}, {"09h00", "09h55"}, {"10h10", "11h05"},
                                     {"11h10", "12h05"}, {"12h10", "13h05"}, {"13h30", "14h25"},
                                     {"14h30", "15h25"}, {"15h40", "16h35"}, {"16h40", "17h35"},
                                     {"17h40", "18h35"}};
  Json out = Json::array();
  for (const auto& b : kBlocks) {
    out.push_back({{"start", b[0]}, {"end", b[1]}});
  }
  return out;
}

Json defaultPeriods(const Day& firstMonday) {
  int y = firstMonday.month >= 8 ? firstMonday.year : firstMonday.year - 1;
  return Json::array({
      {{"id", "P1"},
       {"name", "Trimestre 1"},
       {"start", Day{y, 9, 1}.text()},
       {"end", Day{y, 11, 30}.text()}},
      {{"id", "P2"},
       {"name", "Trimestre 2"},
       {"start", Day{y, 12, 1}.text()},
       {"end", Day{y + 1, 2, 28}.text()}},
      {{"id", "P3"},
       {"name", "Trimestre 3"},
       {"start", Day{y + 1, 3, 1}.text()},
       {"end", Day{y + 1, 7, 4}.text()}},
  });
}

constexpr std::array<const char*, 40> kLastNames = {
    "BERNARD",  "DUBOIS",  "THOMAS",   "ROBERT",   "RICHARD",  "PETIT",   "DURAND",  "LEROY",
    "MOREAU",   "SIMON",   "LAURENT",  "LEFEBVRE", "MICHEL",   "GARCIA",  "DAVID",   "BERTRAND",
    "ROUX",     "VINCENT", "FOURNIER", "MOREL",    "GIRARD",   "ANDRÉ",   "LEFÈVRE", "MERCIER",
    "DUPONT",   "LAMBERT", "BONNET",   "FRANÇOIS", "MARTINEZ", "LEGRAND", "GARNIER", "FAURE",
    "ROUSSEAU", "BLANC",   "GUÉRIN",   "MULLER",   "HENRY",    "ROUSSEL", "NICOLAS", "PERRIN"};
constexpr std::array<const char*, 40> kFirstNames = {
    "Emma",     "Gabriel", "Louise", "Léo",    "Jade",     "Raphaël", "Alice",   "Louis",
    "Chloé",    "Arthur",  "Lina",   "Jules",  "Léa",      "Adam",    "Manon",   "Hugo",
    "Inès",     "Lucas",   "Zoé",    "Nathan", "Camille",  "Éthan",   "Sarah",   "Noé",
    "Lou",      "Paul",    "Anna",   "Tom",    "Rose",     "Sacha",   "Margaux", "Timéo",
    "Juliette", "Maël",    "Ambre",  "Mathis", "Clémence", "Théo",    "Agathe",  "Aurélien"};

struct ClassSpec {
  const char* id;
  const char* name;
  int size;
};
constexpr std::array<ClassSpec, 3> kClasses = {
    {{"CL1", "4A", 28}, {"CL2", "4B", 31}, {"CL3", "3C", 26}}};

Json subjects() {
  return Json::array(
      {{{"id", "MAT1"}, {"name", "FRANÇAIS"}, {"color", "#4F81BD"}},
       {{"id", "MAT2"}, {"name", "HISTOIRE-GÉOGRAPHIE"}, {"color", "#C0504D"}},
       {{"id", "MAT3"}, {"name", "ACCOMPAGNEMENT PERSONNALISÉ"}, {"color", "#9BBB59"}},
       {{"id", "MAT4"}, {"name", "LATIN"}, {"color", "#8064A2"}}});
}

// Grades follow a fixed pseudo-random sequence so that the demonstration
// shows the same figures every time.
struct Sequence {
  unsigned state;
  unsigned next(unsigned below) {
    state = state * 1103515245u + 12345u;
    return (state >> 16) % below;
  }
};

std::string gradeText(unsigned tenths) {
  std::string s = std::to_string(tenths / 10);
  if (tenths % 10 != 0) {
    s += "," + std::to_string(tenths % 10);
  }
  return s;
}

}  // namespace

Json buildSchool(const Json& fixture, const Day& firstMonday, const Day& today) {
  Json s = fixture.is_object() ? fixture : Json::object();
  if (!s.contains("blocks")) {
    s["blocks"] = defaultBlocks();
  }
  if (!s.contains("periods")) {
    s["periods"] = defaultPeriods(firstMonday);
  }
  if (!s.contains("subjects")) {
    s["subjects"] = subjects();
  }
  Sequence seq{20250901u};

  if (!s.contains("classes")) {
    Json classes = Json::array();
    Json students = Json::array();
    int n = 0;
    Json latin = Json::array();
    for (const auto& c : kClasses) {
      Json ids = Json::array();
      for (int i = 0; i < c.size; ++i, ++n) {
        std::string id = "E" + std::to_string(3001 + n);
        std::string name = std::string(kLastNames[(n * 7 + 3) % kLastNames.size()]) + " " +
                           kFirstNames[(n * 11 + 5) % kFirstNames.size()];
        Json st = {
            {"id", id}, {"name", name}, {"classId", c.id}, {"arrival", firstMonday.plus(1).text()}};
        if (n % 13 == 4) {
          st["specialNeeds"] = "PAP";
        }
        // One student joined 4B late: the grades before are not his.
        if (std::string(c.id) == "CL2" && i == c.size - 1) {
          st["arrival"] = firstMonday.plus(7 * 6 + 1).text();
        }
        students.push_back(st);
        ids.push_back(id);
        if (std::string(c.id) != "CL3" && i % 4 == 1) {
          latin.push_back(id);
        }
      }
      classes.push_back({{"id", c.id}, {"name", c.name}, {"kind", 1}, {"students", ids}});
    }
    classes.push_back({{"id", "GR1"}, {"name", "4LATIN"}, {"kind", 2}, {"students", latin}});
    s["classes"] = classes;
    s["students"] = students;
  }
  if (!s.contains("services")) {
    s["services"] = Json::array({
        {{"id", "SV1"},
         {"name", "FRANÇAIS"},
         {"classId", "CL1"},
         {"subjectId", "MAT1"},
         {"coefficient", "1"}},
        {{"id", "SV2"},
         {"name", "HISTOIRE-GÉOGRAPHIE"},
         {"classId", "CL1"},
         {"subjectId", "MAT2"},
         {"coefficient", "1"}},
        {{"id", "SV3"},
         {"name", "ACCOMPAGNEMENT PERSONNALISÉ"},
         {"classId", "CL1"},
         {"subjectId", "MAT3"},
         {"coefficient", "0,5"}},
        {{"id", "SV4"},
         {"name", "FRANÇAIS"},
         {"classId", "CL2"},
         {"subjectId", "MAT1"},
         {"coefficient", "1"}},
        {{"id", "SV5"},
         {"name", "HISTOIRE-GÉOGRAPHIE"},
         {"classId", "CL2"},
         {"subjectId", "MAT2"},
         {"coefficient", "1"}},
        {{"id", "SV6"},
         {"name", "FRANÇAIS"},
         {"classId", "CL3"},
         {"subjectId", "MAT1"},
         {"coefficient", "1"}},
        {{"id", "SV7"},
         {"name", "HISTOIRE-GÉOGRAPHIE"},
         {"classId", "CL3"},
         {"subjectId", "MAT2"},
         {"coefficient", "1"}},
        {{"id", "SV8"},
         {"name", "ACCOMPAGNEMENT PERSONNALISÉ"},
         {"classId", "CL3"},
         {"subjectId", "MAT3"},
         {"coefficient", "0,5"}},
        {{"id", "SV9"},
         {"name", "LATIN"},
         {"classId", "GR1"},
         {"subjectId", "MAT4"},
         {"coefficient", "1"}},
    });
  }
  if (!s.contains("weekTemplate")) {
    // day (0 = Monday), first block, blocks, service, room
    struct Slot {
      int day, block, length;
      const char* service;
      const char* room;
    };
    static const Slot kWeek[] = {
        {0, 0, 2, "SV1", "B12"}, {0, 2, 1, "SV2", "B12"}, {0, 5, 1, "SV4", "B14"},
        {0, 6, 1, "SV6", "B12"}, {1, 0, 1, "SV4", "B14"}, {1, 1, 1, "SV7", "A03"},
        {1, 3, 1, "SV3", "CDI"}, {1, 6, 2, "SV9", "B12"}, {2, 0, 1, "SV6", "B12"},
        {2, 1, 2, "SV5", "B14"}, {2, 3, 1, "SV1", "B12"}, {3, 0, 1, "SV2", "B12"},
        {3, 2, 2, "SV6", "B12"}, {3, 5, 1, "SV4", "B14"}, {3, 7, 1, "SV8", "CDI"},
        {4, 0, 1, "SV7", "A03"}, {4, 1, 1, "SV1", "B12"}, {4, 2, 1, "SV5", "B14"},
        {4, 5, 2, "SV4", "B14"},
    };
    Json t = Json::array();
    int i = 0;
    for (const auto& sl : kWeek) {
      t.push_back({{"slot", "S" + std::to_string(++i)},
                   {"day", sl.day},
                   {"block", sl.block},
                   {"length", sl.length},
                   {"serviceId", sl.service},
                   {"room", sl.room}});
    }
    s["weekTemplate"] = t;
  }
  long todaySerial = today.serial();
  int currentWeek = static_cast<int>((todaySerial - firstMonday.serial()) / 7) + 1;
  s["currentWeek"] = currentWeek;
  if (!s.contains("weekChanges")) {
    // This week's exceptions, keyed by template slot.
    s["weekChanges"] = {
        {"S3", {{"canceled", true}, {"status", "Prof. absent"}}},
        {"S8", {{"status", "Remplacement"}, {"teacher", "Mme LEMAIRE Anne"}}},
        {"S12", {{"exempted", true}, {"status", "Dispensé"}}},
        {"S16", {{"canceled", true}, {"status", "Cours annulé"}}},
    };
    s["weekExtras"] = Json::array({
        {{"id", "X1"},
         {"kind", "activity"},
         {"day", 2},
         {"block", 5},
         {"length", 3},
         {"motif", "Sortie au musée de la Résistance"},
         {"accompagnateurs", Json::array({"M. MARTIN Julien", "Mme ROCHE Hélène"})},
         {"strGenreRess", "Classe"},
         {"strRess", "3C"},
         {"color", "#F79646"}},
        {{"id", "X2"},
         {"kind", "detention"},
         {"day", 4},
         {"block", 8},
         {"length", 1},
         {"title", "Retenue"},
         {"staff", "M. DURAND Paul (CPE)"},
         {"room", "Permanence"},
         {"color", "#7F7F7F"}},
        // A replacement lesson on top of this week's cancelled Monday lesson.
        {{"id", "X3"},
         {"kind", "lesson"},
         {"day", 0},
         {"block", 5},
         {"length", 1},
         {"serviceId", "SV5"},
         {"room", "B14"},
         {"status", "Cours déplacé"}},
    });
  }
  if (!s.contains("assignments")) {
    Json list = Json::array();
    int id = 0;
    const Json& periods = s["periods"];
    const char* names[] = {"Dictée", "Rédaction", "Contrôle de connaissances", "Exposé oral",
                           "Évaluation commune"};
    for (const auto& sv : s["services"]) {
      std::string classId = sv["classId"];
      Json studentIds;
      for (const auto& c : s["classes"]) {
        if (c["id"] == classId) {
          studentIds = c["students"];
        }
      }
      for (std::size_t p = 0; p < 2 && p < periods.size(); ++p) {
        for (int k = 0; k < 4; ++k) {
          Day date = firstMonday.plus(static_cast<int>(p) * 91 + 14 + k * 18 +
                                      static_cast<int>(seq.next(4)));
          if (date.serial() > todaySerial) {
            continue;
          }
          Json grades = Json::object();
          for (const auto& st : studentIds) {
            unsigned r = seq.next(100);
            std::string v;
            if (r < 3) {
              v = "|1";
            } else if (r < 5) {
              v = "|3";
            } else if (r < 6) {
              v = "|5";
            } else if (r < 7) {
              v = "|2";
            } else {
              v = gradeText(60 + seq.next(141));
            }
            grades[st.get<std::string>()] = v;
          }
          list.push_back({{"id", "D" + std::to_string(++id)},
                          {"serviceId", sv["id"]},
                          {"periodId", periods[p]["id"]},
                          {"date", date.text()},
                          {"name", names[k % 5]},
                          {"scale", k == 3 ? "10" : "20"},
                          {"coefficient", k == 2 ? "2" : "1"},
                          {"publicationDate", date.plus(7).text()},
                          {"locked", date.serial() + 60 < todaySerial},
                          {"grades", grades}});
        }
      }
    }
    s["assignments"] = list;
  }
  if (!s.contains("appreciations")) {
    s["appreciations"] = Json::object();
  }
  if (!s.contains("lessonBook")) {
    s["lessonBook"] = Json::object();  // course id → entry
  }
  if (!s.contains("attendance")) {
    s["attendance"] = Json::object();  // course id → sheet state
  }
  if (!s.contains("folders")) {
    s["folders"] = Json::array({{{"id", "ET1"}, {"name", "Important"}, {"kind", 1}},
                                {{"id", "ET2"}, {"name", "Archives"}, {"kind", 2}}});
  }
  if (!s.contains("colleagues")) {
    s["colleagues"] = Json::array({
        {{"id", "PR2"},
         {"name", "Mme LEMAIRE Anne"},
         {"subjects", Json::array({"MATHÉMATIQUES"})},
         {"principal", true}},
        {{"id", "PR3"},
         {"name", "M. ROCHE Hélène"},
         {"subjects", Json::array({"SVT"})},
         {"principal", false}},
        {{"id", "PR4"},
         {"name", "Mme FONTAINE Claire"},
         {"subjects", Json::array({"ANGLAIS LV1", "ANGLAIS LV2"})},
         {"principal", false}},
        {{"id", "PR5"},
         {"name", "M. CHEVALIER Marc"},
         {"subjects", Json::array({"ÉDUCATION PHYSIQUE ET SPORTIVE"})},
         {"principal", true}},
    });
    s["staff"] =
        Json::array({{{"id", "PE1"}, {"name", "M. DURAND Paul"}, {"function", "CPE"}},
                     {{"id", "PE2"}, {"name", "Mme GAUTIER Sylvie"}, {"function", "Principale"}},
                     {{"id", "PE3"}, {"name", "Mme BLANCHARD Lucie"}, {"function", "Infirmière"}}});
  }
  if (!s.contains("discussions")) {
    // Label dates of every form the list uses: hours today, weekday and
    // hours, day/month, day/month/year with two or four digits.
    struct D {
      const char* subject;
      const char* from;
      const char* fromHint;
      const char* label;
      int unread;
      bool closed;
      const char* folder;
    };
    std::string dm =
        std::to_string(today.plus(-5).day) + "/" + std::to_string(today.plus(-5).month);
    std::string dm2 =
        std::to_string(today.plus(-20).day) + "/" + std::to_string(today.plus(-20).month);
    Day old = today.plus(-200);
    std::string dmy = std::to_string(old.day) + "/" + std::to_string(old.month) + "/" +
                      std::to_string(old.year % 100);
    Day older = today.plus(-400);
    std::string dmyyyy = older.text();
    static const char* kWeekdays[] = {"lundi",    "mardi",  "mercredi", "jeudi",
                                      "vendredi", "samedi", "dimanche"};
    std::string wd = std::string(kWeekdays[today.plus(-1).weekday()]) + " 16h45";
    std::vector<D> ds = {
        {"Conseil de classe 4A", "Mme GAUTIER Sylvie", "Personnel", "08h12", 1, false, "ET1"},
        {"Sortie au musée : autorisations", "Mme ROCHE Hélène", "Professeur", "10h47", 2, false,
         ""},
        {"Retard de devoir", "BERNARD Emma", "Élève", "", 0, false, ""},
        {"Réunion parents-professeurs", "Mme LEMAIRE Anne", "Professeur", "", 0, false, "ET1"},
        {"Absence prolongée", "M. DURAND Paul", "Personnel", "", 1, false, ""},
        {"Manuels de latin", "Mme FONTAINE Claire", "Professeur", "", 0, false, ""},
        {"Projet EPI", "M. CHEVALIER Marc", "Professeur", "", 0, false, ""},
        {"Question sur la rédaction", "PETIT Louise", "Élève", "", 0, false, ""},
        {"Brevet blanc : surveillances", "Mme GAUTIER Sylvie", "Personnel", "", 0, true, "ET2"},
        {"Rentrée : emplois du temps", "Mme GAUTIER Sylvie", "Personnel", "", 0, true, "ET2"},
        {"Photocopieur en panne", "Mme BLANCHARD Lucie", "Personnel", "", 0, false, ""},
        {"Remplacement de jeudi", "Mme LEMAIRE Anne", "Professeur", "", 0, false, ""},
    };
    const std::string labels[] = {"08h12", "10h47", wd,  dm,  dm2,    dmy,
                                  dmyyyy,  dm,      dm2, dmy, dmyyyy, "mardi 9h05"};
    Json list = Json::array();
    int mid = 0;
    for (std::size_t i = 0; i < ds.size(); ++i) {
      const D& d = ds[i];
      Json messages = Json::array();
      int count = 1 + static_cast<int>(i % 3);
      for (int m = 0; m < count; ++m) {
        bool mine = m % 2 == 1;
        Day day = today.plus(-static_cast<int>(i) * 9 - (count - m));
        messages.push_back({{"id", "M" + std::to_string(++mid)},
                            {"fromMe", mine},
                            {"author", mine ? "Moi" : d.from},
                            {"authorHint", mine ? "Professeur" : d.fromHint},
                            {"date", day.textAt(8 + m, 15)},
                            {"html", m == 0},
                            {"content", m == 0 ? std::string("<p>Bonjour,</p><p>") + d.subject +
                                                     " : merci de me répondre rapidement.</p>"
                                               : std::string("Bien reçu, je m'en occupe.")}});
      }
      list.push_back({{"id", "DI" + std::to_string(i + 1)},
                      {"subject", d.subject},
                      {"creator", d.from},
                      {"creatorHint", d.fromHint},
                      {"public", d.from},
                      {"label", labels[i]},
                      {"unread", d.unread},
                      {"closed", d.closed},
                      {"folder", d.folder},
                      {"messages", messages},
                      {"draft", i == 1 ? Json("<p>Brouillon de réponse</p>") : Json(nullptr)}});
    }
    s["discussions"] = list;
  }
  if (!s.contains("nextId")) {
    s["nextId"] = 5000;
  }
  return s;
}

}  // namespace pronote_sim
