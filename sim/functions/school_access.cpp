/*
 * Reads the school's JSON state and shapes it for the teacher functions. Small helpers wrap and
 * unwrap {_T, V} values, and findById resolves the ids by which records point to each other. On
 * top of these, weekCourses joins the weekly template with services, subjects, classes and the
 * current week's changes into Course values, which courseStart, courseEnd and coursePlace then
 * turn into times and positions. findCourse goes the other way, from a course id back to its week.
 * Nothing is cached, so results reflect the state passed in; newId and eraseWhere are the helpers
 * that modify it.
 */
#include "sim/functions/school_access.hpp"

#include <algorithm>
#include <charconv>

#include "sim/instance.hpp"

namespace pronote_sim {

Json typed(int t, Json v) { return {{"_T", t}, {"V", std::move(v)}}; }
Json listOf(Json items) { return typed(24, std::move(items)); }
Json ref(const Json& id, int kind, const Json& label) {
  return {{"N", id}, {"G", kind}, {"L", label}};
}

// Removes one layer, and only when both _T and V are present. An object with just one of them
// comes back unchanged.
Json unwrap(const Json& v) {
  if (v.is_object() && v.contains("_T") && v.contains("V")) {
    return v["V"];
  }
  return v;
}

// Anything that is not an array, null included, becomes an empty list, so callers can loop over
// the result without checking it.
Json plainList(const Json& v) {
  Json u = unwrap(v);
  return u.is_array() ? u : Json::array();
}

// Weeks count from 1: week 1 is firstMonday itself and week 3 is 14 days later.
Day weekMonday(const School& school, int week) { return school.firstMonday().plus((week - 1) * 7); }

// Returns a pointer into the list, so it must not outlive the list or a change to it. The first
// match wins. Ids have to be strings, since value() throws when the member holds another type.
const Json* findById(const Json& list, const std::string& id) {
  if (!list.is_array()) {
    return nullptr;
  }
  for (const auto& x : list) {
    if (x.is_object() && x.value("id", "") == id) {
      return &x;
    }
  }
  return nullptr;
}

const Json* findStudent(const Json& state, const std::string& id) {
  return findById(state["students"], id);
}

// Returns copies, so the result stays valid if the state changes later. An unknown class gives an
// empty list, and student ids without a record are skipped.
std::vector<Json> classStudents(const Json& state, const std::string& classId) {
  std::vector<Json> out;
  const Json* cl = findById(state["classes"], classId);
  if (cl == nullptr) {
    return out;
  }
  for (const auto& sid : (*cl)["students"]) {
    if (const Json* st = findStudent(state, sid.get<std::string>())) {
      out.push_back(*st);
    }
  }
  // Names are compared byte by byte, so in UTF-8 an accented capital such as É sorts after Z.
  std::sort(out.begin(), out.end(), [](const Json& a, const Json& b) {
    return a["name"].get<std::string>() < b["name"].get<std::string>();
  });
  return out;
}

// Template lessons come first and the current week's extras after them, without sorting by time. A
// week outside 1 to 53 gives an empty list.
std::vector<Course> weekCourses(const Json& state, const School& school, int week) {
  (void)school;
  std::vector<Course> out;
  if (week < 1 || week > 53) {
    return out;
  }
  const bool current = state.value("currentWeek", 0) == week;
  // Changes are stored without a week number, so they may be applied to the current week only;
  // other weeks show the bare template.
  const Json changes = current ? state.value("weekChanges", Json::object()) : Json::object();
  // Copies the linked records into the course. It returns false when the service, subject or class
  // is missing, and the callers then drop the course.
  auto lesson = [&](Course& c, const std::string& serviceId) {
    const Json* sv = findById(state["services"], serviceId);
    if (sv == nullptr) {
      return false;
    }
    c.service = *sv;
    const Json* subject = findById(state["subjects"], (*sv)["subjectId"]);
    const Json* group = findById(state["classes"], (*sv)["classId"]);
    if (subject == nullptr || group == nullptr) {
      return false;
    }
    c.subject = *subject;
    c.group = *group;
    return true;
  };
  // Where and when a template slot or an extra course sits in the week.
  auto placed = [week](const Json& x, const std::string& kind, const char* key) {
    Course c;
    c.kind = kind;
    c.week = week;
    c.id = std::to_string(week) + "-" + x[key].get<std::string>();
    c.day = x["day"];
    c.block = x["block"];
    c.length = x["length"];
    c.room = x.value("room", "");
    return c;
  };
  for (const auto& t : state["weekTemplate"]) {
    Course c = placed(t, "lesson", "slot");
    if (!lesson(c, t["serviceId"])) {
      continue;
    }
    // Changes are keyed by slot. A canceled lesson stays in the result with its flag set, so
    // callers have to test it.
    if (auto ch = changes.find(t["slot"].get<std::string>()); ch != changes.end()) {
      c.canceled = ch->value("canceled", false);
      c.exempted = ch->value("exempted", false);
      c.status = ch->value("status", "");
      c.teacher = ch->value("teacher", "");
    }
    out.push_back(std::move(c));
  }
  if (current) {
    for (const auto& x : state.value("weekExtras", Json::array())) {
      Course c = placed(x, x["kind"], "id");
      c.status = x.value("status", "");
      c.extra = x;
      // Only lessons need a service. Other kinds skip the lookup and keep their details in extra.
      if (c.kind == "lesson" && !lesson(c, x["serviceId"])) {
        continue;
      }
      out.push_back(std::move(c));
    }
  }
  return out;
}

// The week is the number before the first dash: 12-S3 rebuilds week 12 and looks for that id
// there. Later dashes belong to the slot.
std::optional<Course> findCourse(const Json& state, const School& school, const std::string& id) {
  auto dash = id.find('-');
  if (dash == std::string::npos) {
    return std::nullopt;
  }
  int week = 0;
  auto [p, ec] = std::from_chars(id.data(), id.data() + dash, week);
  // The number must reach right up to the dash, so 12a-S3 is refused, as is an id that starts with
  // a dash.
  if (ec != std::errc{} || p != id.data() + dash) {
    return std::nullopt;
  }
  for (auto& c : weekCourses(state, school, week)) {
    if (c.id == id) {
      return c;
    }
  }
  return std::nullopt;
}

namespace {
// Splits a time such as 8h05 into 8 and 5. Both sides of the h need digits, as stoi throws
// otherwise.
std::pair<int, int> hourMinute(const std::string& t) {
  auto h = t.find('h');
  return {std::stoi(t.substr(0, h)), std::stoi(t.substr(h + 1))};
}
}  // namespace

std::string courseStart(const Json& state, const School& school, const Course& c) {
  auto [h, m] = hourMinute(state["blocks"][static_cast<std::size_t>(c.block)]["start"]);
  return weekMonday(school, c.week).plus(c.day).textAt(h, m);
}

std::string courseEnd(const Json& state, const School& school, const Course& c) {
  // A course that runs past the day's last block ends with that block: with 8 blocks, block 7 and
  // length 3 give min(7, 9), so 7.
  std::size_t last =
      std::min(state["blocks"].size() - 1, static_cast<std::size_t>(c.block + c.length - 1));
  auto [h, m] = hourMinute(state["blocks"][last]["end"]);
  return weekMonday(school, c.week).plus(c.day).textAt(h, m);
}

// Numbers the blocks through the week in time order: with 10 blocks a day, day 2 and block 3 give
// 23.
int coursePlace(const Json& state, const Course& c) {
  return c.day * static_cast<int>(state["blocks"].size()) + c.block;
}

std::optional<Day> readRequestDate(const std::string& text) {
  int v[3] = {0, 0, 0};
  std::size_t pos = 0;
  for (int i = 0; i < 3; ++i) {
    std::size_t end = pos;
    while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end])) != 0) {
      ++end;
    }
    if (end == pos) {
      return std::nullopt;
    }
    v[i] = std::stoi(text.substr(pos, end - pos));
    // A slash is required after the day and the month. Nothing is checked after the year, which
    // lets a time follow it.
    if (i < 2) {
      if (end >= text.size() || text[end] != '/') {
        return std::nullopt;
      }
      pos = end + 1;
    }
  }
  if (v[1] < 1 || v[1] > 12 || v[0] < 1 || v[0] > 31) {
    return std::nullopt;
  }
  return Day{v[2], static_cast<unsigned>(v[1]), static_cast<unsigned>(v[0])};
}

// Integer ids are turned into text because the stored ids are compared as strings.
std::string refId(const Json& data, const char* member) {
  auto it = data.find(member);
  if (it == data.end() || !it->is_object()) {
    return "";
  }
  auto n = it->find("N");
  if (n == it->end()) {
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

std::string teacherName(CallContext& c) {
  auto a = c.instance.findAccount(c.session.username, false);
  return a ? a->displayName : std::string();
}

std::string teacherId(CallContext& c) {
  auto a = c.instance.findAccount(c.session.username, false);
  return a ? a->id : std::string();
}

// Rebuilds the list in its old order from the elements that stay. Pointers into the list, such as
// those from findById, are no longer valid afterwards.
std::size_t eraseWhere(Json& list, const std::function<bool(const Json&)>& match) {
  Json kept = Json::array();
  std::size_t gone = 0;
  for (auto& x : list) {
    if (match(x)) {
      ++gone;
    } else {
      kept.push_back(std::move(x));
    }
  }
  list = std::move(kept);
  return gone;
}

// One counter serves all prefixes, so M5001 may be followed by DI5002. nextId holds the last
// number given out, and the first is 5001 when the state has none.
std::string newId(Json& state, const char* prefix) {
  int n = state.value("nextId", 5000) + 1;
  state["nextId"] = n;
  return prefix + std::to_string(n);
}

}  // namespace pronote_sim
