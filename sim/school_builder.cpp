#include "sim/school_builder.hpp"

#include <initializer_list>
#include <stdexcept>
#include <string>

#include "sim/school_data.hpp"

namespace pronote_sim {
namespace {

const Json& defaultData() {
  static const Json kData = [] {
    Json j = Json::parse(defaultSchoolData(), nullptr, false);
    if (!j.is_object()) {
      throw std::runtime_error("pronote-sim: the built-in school data is not a JSON object");
    }
    return j;
  }();
  return kData;
}

// Copies the default members that come together (a list and its companion)
// when the fixture leaves out the first one.
void fillFromDefaults(Json& s, const Json& data, std::initializer_list<const char*> members) {
  if (s.contains(*members.begin())) {
    return;
  }
  for (const char* m : members) {
    s[m] = data.at(m);
  }
}

// {"week": w, "day": d}: day d (0 = Monday) of the school year's week w.
Day onWeek(const Day& firstMonday, const Json& at) {
  return firstMonday.plus((at.at("week").get<int>() - 1) * 7 + at.at("day").get<int>());
}

int weekOf(const Day& firstMonday, const Day& today) {
  return static_cast<int>((today.serial() - firstMonday.serial()) / 7) + 1;
}

// "dd/mm" in the school year starting around firstMonday: months from August
// on fall in its first calendar year, the others in the next.
Day inSchoolYear(const Day& firstMonday, const std::string& dayMonth) {
  int startYear = firstMonday.month >= 8 ? firstMonday.year : firstMonday.year - 1;
  auto day = static_cast<unsigned>(std::stoi(dayMonth.substr(0, 2)));
  auto month = static_cast<unsigned>(std::stoi(dayMonth.substr(3, 2)));
  return {month >= 8 ? startYear : startYear + 1, month, day};
}

Json periods(const Json& patterns, const Day& firstMonday) {
  Json out = Json::array();
  for (const auto& p : patterns) {
    out.push_back({{"id", p.at("id")},
                   {"name", p.at("name")},
                   {"start", inSchoolYear(firstMonday, p.at("start")).text()},
                   {"end", inSchoolYear(firstMonday, p.at("end")).text()}});
  }
  return out;
}

// Classes list their students inline; the state keeps them apart, each
// student naming its class. A group names members of other classes.
void addClassesAndStudents(Json& s, const Json& data, const Day& firstMonday) {
  const Day arrival = onWeek(firstMonday, data.at("studentArrival"));
  Json classes = Json::array();
  Json students = Json::array();
  for (const auto& c : data.at("classes")) {
    Json ids = c.value("members", Json::array());
    for (const auto& st : c.value("students", Json::array())) {
      Json student = {{"id", st.at("id")},
                      {"name", st.at("name")},
                      {"classId", c.at("id")},
                      {"arrival", st.contains("arrival") ? onWeek(firstMonday, st["arrival"]).text()
                                                         : arrival.text()}};
      if (st.contains("specialNeeds")) {
        student["specialNeeds"] = st["specialNeeds"];
      }
      students.push_back(std::move(student));
      ids.push_back(st.at("id"));
    }
    classes.push_back(
        {{"id", c.at("id")}, {"name", c.at("name")}, {"kind", c.at("kind")}, {"students", ids}});
  }
  s["classes"] = std::move(classes);
  s["students"] = std::move(students);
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

// A few students were absent, exempted and so on; the others have a grade.
std::string drawGrade(const Json& marks, Sequence& seq) {
  unsigned r = seq.next(marks.at("outOf").get<unsigned>());
  for (const auto& m : marks.at("special")) {
    if (r < m.at("below").get<unsigned>()) {
      return m.at("value").get<std::string>();
    }
  }
  return gradeText(marks.at("lowestTenths").get<unsigned>() +
                   seq.next(marks.at("tenthsSpan").get<unsigned>()));
}

Json classMembers(const Json& s, const Json& classId) {
  Json ids;
  for (const auto& c : s["classes"]) {
    if (c["id"] == classId) {
      ids = c["students"];
    }
  }
  return ids;
}

// Every service gets the same kinds of assignment in each of the first
// periods, spread over the period; those still to come are left out.
Json assignments(const Json& s, const Json& pattern, const Day& firstMonday, const Day& today) {
  Sequence seq{pattern.at("seed").get<unsigned>()};
  const Json& kinds = pattern.at("kinds");
  const Json& periods = s["periods"];
  const auto periodCount = pattern.at("periods").get<std::size_t>();
  const int lockedAfter = pattern.at("lockedAfterDays");
  Json list = Json::array();
  int id = 0;
  for (const auto& sv : s["services"]) {
    Json studentIds = classMembers(s, sv["classId"]);
    for (std::size_t p = 0; p < periodCount && p < periods.size(); ++p) {
      for (std::size_t k = 0; k < kinds.size(); ++k) {
        Day date =
            firstMonday.plus(static_cast<int>(p) * pattern.at("periodDays").get<int>() +
                             pattern.at("firstDay").get<int>() +
                             static_cast<int>(k) * pattern.at("spacingDays").get<int>() +
                             static_cast<int>(seq.next(pattern.at("jitterDays").get<unsigned>())));
        if (date.serial() > today.serial()) {
          continue;
        }
        Json grades = Json::object();
        for (const auto& st : studentIds) {
          grades[st.get<std::string>()] = drawGrade(pattern.at("marks"), seq);
        }
        list.push_back(
            {{"id", "D" + std::to_string(++id)},
             {"serviceId", sv["id"]},
             {"periodId", periods[p]["id"]},
             {"date", date.text()},
             {"name", kinds[k].at("name")},
             {"scale", kinds[k].at("scale")},
             {"coefficient", kinds[k].at("coefficient")},
             {"publicationDate", date.plus(pattern.at("publishedAfterDays").get<int>()).text()},
             {"locked", date.serial() + lockedAfter < today.serial()},
             {"grades", grades}});
      }
    }
  }
  return list;
}

// A discussion's label date, in one of the forms the list uses: fixed text,
// weekday and hour, day/month, day/month/year with two or four digits.
std::string labelText(const Json& label, const Day& today) {
  if (label.is_string()) {
    return label.get<std::string>();
  }
  static const char* kWeekdays[] = {"lundi",    "mardi",  "mercredi", "jeudi",
                                    "vendredi", "samedi", "dimanche"};
  const Day d = today.plus(-label.at("daysAgo").get<int>());
  const auto form = label.at("form").get<std::string>();
  std::string dm = std::to_string(d.day) + "/" + std::to_string(d.month);
  if (form == "weekday") {
    return std::string(kWeekdays[d.weekday()]) + " " + label.at("time").get<std::string>();
  }
  if (form == "d/m") {
    return dm;
  }
  if (form == "d/m/yy") {
    return dm + "/" + std::to_string(d.year % 100);
  }
  if (form == "dd/mm/yyyy") {
    return d.text();
  }
  throw std::runtime_error("pronote-sim: unknown label form " + form);
}

std::string withSubject(const Json& opening, const Json& subject) {
  auto text = opening.get<std::string>();
  static const std::string kMark = "{subject}";
  if (auto at = text.find(kMark); at != std::string::npos) {
    text.replace(at, kMark.size(), subject.get<std::string>());
  }
  return text;
}

// The other person opens the discussion, the teacher answers, and so on,
// one message a day up to the discussion's last day.
Json messages(const Json& d, const Json& texts, const Day& today, int& lastId) {
  Json out = Json::array();
  const int count = d.at("messages");
  const int daysAgo = d.at("daysAgo");
  for (int m = 0; m < count; ++m) {
    bool mine = m % 2 == 1;
    Day day = today.plus(-daysAgo - (count - m));
    out.push_back(
        {{"id", "M" + std::to_string(++lastId)},
         {"fromMe", mine},
         {"author", mine ? texts.at("replyAuthor") : d.at("from")},
         {"authorHint", mine ? texts.at("replyAuthorHint") : d.at("fromHint")},
         {"date", day.textAt(texts.at("firstHour").get<int>() + m, texts.at("minute").get<int>())},
         {"html", m == 0},
         {"content",
          m == 0 ? Json(withSubject(texts.at("opening"), d.at("subject"))) : texts.at("reply")}});
  }
  return out;
}

Json discussions(const Json& data, const Day& today) {
  Json list = Json::array();
  int lastMessage = 0;
  int n = 0;
  for (const auto& d : data.at("discussions")) {
    list.push_back({{"id", "DI" + std::to_string(++n)},
                    {"subject", d.at("subject")},
                    {"creator", d.at("from")},
                    {"creatorHint", d.at("fromHint")},
                    {"public", d.at("from")},
                    {"label", labelText(d.at("label"), today)},
                    {"unread", d.at("unread")},
                    {"closed", d.at("closed")},
                    {"folder", d.at("folder")},
                    {"messages", messages(d, data.at("discussionMessages"), today, lastMessage)},
                    {"draft", d.value("draft", Json(nullptr))}});
  }
  return list;
}

}  // namespace

Json buildSchool(const Json& fixture, const Day& firstMonday, const Day& today) {
  const Json& data = defaultData();
  Json s = fixture.is_object() ? fixture : Json::object();
  fillFromDefaults(s, data, {"blocks"});
  if (!s.contains("periods")) {
    s["periods"] = periods(data.at("periods"), firstMonday);
  }
  fillFromDefaults(s, data, {"subjects"});
  if (!s.contains("classes")) {
    addClassesAndStudents(s, data, firstMonday);
  }
  fillFromDefaults(s, data, {"services"});
  fillFromDefaults(s, data, {"weekTemplate"});
  s["currentWeek"] = weekOf(firstMonday, today);
  // This week's exceptions, keyed by template slot, and its extra courses.
  fillFromDefaults(s, data, {"weekChanges", "weekExtras"});
  if (!s.contains("assignments")) {
    s["assignments"] = assignments(s, data.at("assignmentPattern"), firstMonday, today);
  }
  fillFromDefaults(s, data, {"appreciations"});
  fillFromDefaults(s, data, {"lessonBook"});  // course id → entry
  fillFromDefaults(s, data, {"attendance"});  // course id → sheet state
  fillFromDefaults(s, data, {"folders"});
  fillFromDefaults(s, data, {"colleagues", "staff"});
  if (!s.contains("discussions")) {
    s["discussions"] = discussions(data, today);
  }
  fillFromDefaults(s, data, {"nextId"});
  return s;
}

}  // namespace pronote_sim
