/*
 * Runs one tool call: run() takes the active session, wraps the model's arguments in Arguments,
 * and picks the helper by tool name. Helpers read through DataService or the teacher functions and
 * return JSON, including error objects for arguments they can't use. Exceptions they let through
 * become error objects by way of failureMessage, except a missing session, which is passed on.
 * executeTool then writes the result as text.
 */
#include "core/assistant/tool_executor.hpp"

#include <cmath>
#include <optional>
#include <regex>
#include <sstream>

#include "core/common/log.hpp"
#include "core/common/text.hpp"
#include "core/data/lookups.hpp"
#include "core/data/screen_data.hpp"
#include "core/pronote/answer_reader.hpp"
#include "core/pronote/encodings.hpp"

namespace ardelle::assistant {

using data::ActiveSession;
using data::DataService;
using teacher::DateTime;

namespace {

// The arguments the model gave, with the French aliases folded in and empty
// texts counted as absent.
class Arguments {
 public:
  // Arguments that are not an object count as none. Since empty values are skipped before the
  // alias rule, {"class": "", "classe": "4A"} still gives class = "4A".
  explicit Arguments(const Json& raw) {
    if (!raw.is_object()) {
      return;
    }
    for (const auto& [k, v] : raw.items()) {
      std::string key = k == "classe" ? "class" : k == "eleve" ? "student" : k;
      if (v.is_null() || (v.is_string() && v.get<std::string>().empty())) {
        continue;
      }
      // The schema name wins over its alias when both are given.
      if (key != k && values_.contains(key)) {
        continue;
      }
      values_[key] = v;
    }
  }
  // Numbers are accepted because a model may send a name unquoted: 4 reads as "4". Booleans,
  // arrays and objects count as absent.
  [[nodiscard]] std::optional<std::string> text(const std::string& name) const {
    auto it = values_.find(name);
    if (it == values_.end()) {
      return std::nullopt;
    }
    if (it->is_string()) {
      return it->get<std::string>();
    }
    if (it->is_number()) {
      return it->dump();
    }
    return std::nullopt;
  }
  // For values whose type matters to the caller. The pointer is into values_, so it is valid only
  // while this object lives.
  [[nodiscard]] const Json* raw(const std::string& name) const {
    auto it = values_.find(name);
    return it == values_.end() ? nullptr : &*it;
  }

 private:
  Json values_ = Json::object();
};

Json errorObject(const std::string& message) { return {{"error", true}, {"message", message}}; }

Json classNames(const Json& classes) {
  Json names = Json::array();
  for (const auto& c : classes) {
    names.push_back(pronote::answers::textAt(c, "L"));
  }
  return names;
}

// Runs a data-service call; its failure becomes {error: true, message}.
template <class F>
Json serviceResult(F&& f) {
  // The message goes to the model as it is, without passing through failureMessage. The missing
  // session has to be caught first, or the general handler would turn it into an error object and
  // the conversation turn would go on.
  try {
    return f();
  } catch (const data::NoActiveSessionError&) {
    throw;
  } catch (const std::exception& e) {
    return errorObject(e.what());
  }
}

// Splits the folded subject on white space and drops words of one or two characters, such as "le"
// or "de", which would match almost anywhere.
std::vector<std::string> keywords(const std::string& subject) {
  std::vector<std::string> words;
  std::istringstream in(text::foldCase(subject));
  std::string w;
  while (in >> w) {
    // Length in characters, not bytes: "été" has three.
    std::size_t chars = 0;
    // In UTF-8 the bytes after a character's first have the form 10xxxxxx, so counting the others
    // counts characters.
    for (unsigned char c : w) {
      chars += (c & 0xC0) != 0x80 ? 1 : 0;
    }
    if (chars > 2) {
      words.push_back(w);
    }
  }
  return words;
}

// Whether the discussion's subject, creator and recipient name (those
// present, joined with a space) contain every keyword, ignoring case.
bool hasEveryKeyword(const teacher::Discussion& d, const std::vector<std::string>& words) {
  std::vector<std::string> parts;
  if (!d.subject.empty()) {
    parts.push_back(d.subject);
  }
  if (d.creator.is_string()) {
    parts.push_back(d.creator.get<std::string>());
  }
  if (d.recipientName.is_string()) {
    parts.push_back(d.recipientName.get<std::string>());
  }
  // The space between parts stops a keyword from matching across the end of one and the start of
  // the next, as keywords contain no space.
  std::string hay;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    hay += (i ? " " : "") + parts[i];
  }
  hay = text::foldCase(hay);
  return std::all_of(words.begin(), words.end(),
                     [&](const std::string& w) { return hay.find(w) != std::string::npos; });
}

teacher::DiscussionPtr findBySubject(const ActiveSession& a, const std::string& subject) {
  const auto words = keywords(subject);
  return DataService::findDiscussion(
      a, [&](const teacher::Discussion& d) { return hasEveryKeyword(d, words); });
}

// Null when the text does not start with a YYYY-MM-DD date. What follows the day is ignored, so a
// full timestamp works too.
teacher::DiscussionPtr findByDate(const ActiveSession& a, const std::string& date) {
  static const std::regex kDay(R"(^\s*(\d{4})-(\d{2})-(\d{2}))");
  std::smatch m;
  if (!std::regex_search(date, m, kDay)) {
    return nullptr;
  }
  // Compares with noon UTC of that day, less than 24 hours either way: 2025-01-13 accepts instants
  // after noon on the 12th and before noon on the 14th.
  const auto noonUtc = std::chrono::sys_days{std::chrono::year{std::stoi(m[1])} / std::stoi(m[2]) /
                                             std::stoi(m[3])} +
                       std::chrono::hours{12};
  return DataService::findDiscussion(a, [&](const teacher::Discussion& d) {
    return std::chrono::abs(teacher::parisInstant(d.date) - noonUtc) < std::chrono::hours{24};
  });
}

// With a date, asks for that date; without one, for the whole week that contains now, numbered
// from the school's first Monday.
Json getTimetable(const ActiveSession& a, const Arguments& args) {
  teacher::Timetable t;
  if (auto date = args.text("date")) {
    t = teacher::timetableFromIntervals(*a.session, data::readDateArgument(*date));
  } else {
    const int week = pronote::translateToWeekNumber(a.now(), a.instance().firstMonday);
    t = teacher::timetableFromWeek(*a.session, week);
  }
  teacher::parseTimetable(*a.session, t, true);
  return Json(t);
}

Json getClasses(const ActiveSession& a) {
  const Json classes = DataService::ensureClassesCache(a);
  if (classes.empty()) {
    return {{"message", "Aucune classe trouvée pour ce compte enseignant."}};
  }
  Json list = Json::array();
  for (const auto& c : classes) {
    list.push_back({{"id", pronote::answers::textAt(c, "N")},
                    {"name", pronote::answers::textAt(c, "L")},
                    {"kind", pronote::answers::intAt(c, "G", 0)}});
  }
  Json periods = Json::array();
  for (const auto& p : a.instance().periods) {
    periods.push_back(p.name);
  }
  return {{"classes", std::move(list)}, {"periods", std::move(periods)}};
}

Json getGrades(DataService& service, const ActiveSession& a, const Arguments& args) {
  // The error lists the class names so that the model can call again with one that exists.
  auto cls = args.text("class");
  if (!cls) {
    Json e = errorObject("Paramètre 'class' requis.");
    e["availableClasses"] = classNames(DataService::ensureClassesCache(a));
    return e;
  }
  return serviceResult(
      [&] { return service.fetchGrades(*cls, args.text("service"), args.text("period")); });
}

Json getBulletin(DataService& service, const ActiveSession& a, const Arguments& args) {
  auto student = args.text("student");
  if (!student) {
    return errorObject("Paramètre 'student' requis.");
  }
  // The class may be left out only when the account has exactly one, which is then used. With none
  // or several, the model is told that the class can't be determined.
  auto cls = args.text("class");
  if (!cls) {
    const Json classes = DataService::ensureClassesCache(a);
    if (classes.size() == 1) {
      cls = pronote::answers::textAt(classes.front(), "L");
    }
  }
  if (!cls) {
    return errorObject("Impossible de déterminer la classe de l'élève.");
  }
  return serviceResult([&] { return service.fetchBulletin(*student, *cls, args.text("period")); });
}

Json getStudents(const ActiveSession& a, const Arguments& args) {
  auto name = args.text("class");
  if (!name) {
    return errorObject("Paramètre 'class' requis.");
  }
  const Json classes = DataService::ensureClassesCache(a);
  // Class names may arrive with a headcount: "2nde 1 (35)" is looked up as "2nde 1". If that finds
  // nothing, the full text is tried, for a class whose real name ends in a number in brackets.
  static const std::regex kCount(R"(^(.*) \(\d+\)$)");
  std::smatch m;
  std::optional<Json> cls;
  if (std::regex_match(*name, m, kCount)) {
    cls = data::findEntityByName(classes, m[1]);
  }
  if (!cls) {
    cls = data::findEntityByName(classes, *name);
  }
  if (!cls) {
    Json e = errorObject("Classe \"" + *name + "\" introuvable.");
    e["availableClasses"] = classNames(classes);
    return e;
  }
  auto period = DataService::resolvePeriod(a, args.text("period"));
  if (!period) {
    // Caught in run(), which turns it into an error object.
    throw data::DataError("Aucune période disponible sur cet établissement");
  }
  Json students = Json::array();
  for (const auto& s : DataService::ensureStudentsCache(a, *cls, *period)) {
    students.push_back(
        {{"id", pronote::answers::textAt(s, "N")}, {"name", pronote::answers::textAt(s, "L")}});
  }
  // Taken before the move below, which leaves `students` without its elements.
  const auto count = students.size();
  return {{"class", pronote::answers::textAt(*cls, "L")},
          {"students", std::move(students)},
          {"count", count}};
}

// The limit may come as a number or as text: "2" gives 2 and 2.7 is cut to 2. Zero, negative,
// missing or unreadable values keep the default of 3.
Json listDiscussions(const ActiveSession& a, const Arguments& args) {
  std::size_t limit = 3;
  if (const Json* l = args.raw("limit")) {
    double n = 0;
    if (l->is_number()) {
      n = l->get<double>();
    } else if (l->is_string()) {
      try {
        n = std::stod(l->get<std::string>());
      } catch (const std::exception&) {
        n = 0;
      }
    }
    // The bound of one million keeps the conversion to size_t in range, since converting a larger
    // double than the type can hold is undefined. NaN fails the first comparison and infinity the
    // second.
    if (n >= 1 && std::isfinite(n)) {
      limit = static_cast<std::size_t>(std::min(n, 1e6));
    }
  }
  return DataService::listDiscussions(a, limit);
}

Json readDiscussion(const ActiveSession& a, const Arguments& args) {
  // The searches below look through the session's discussions, so the list has to be filled first.
  DataService::ensureDiscussions(a);
  teacher::DiscussionPtr d;
  if (auto subject = args.text("subject")) {
    d = findBySubject(a, *subject);
  }
  // The date is only a fallback, used when no subject was given or none matched.
  if (!d) {
    if (auto date = args.text("date")) {
      d = findByDate(a, *date);
    }
  }
  if (!d) {
    return {{"error", "Discussion introuvable"}};
  }
  // The last argument also marks the discussion as read on the server.
  const data::DiscussionRead read = DataService::readDiscussion(a, d, true);
  return {{"subject", read.subject}, {"messages", read.messages}};
}

// Finds the discussion by subject only; a date is not considered. The discussion is looked up
// before the content is checked, so when both are wrong the model hears about the discussion
// first.
Json sendMessage(const ActiveSession& a, const Arguments& args) {
  DataService::ensureDiscussions(a);
  teacher::DiscussionPtr d;
  if (auto subject = args.text("subject")) {
    d = findBySubject(a, *subject);
  }
  if (!d) {
    return {{"error", "Discussion introuvable"}};
  }
  auto content = args.text("content");
  if (!content) {
    return {{"error", "Contenu du message requis"}};
  }
  DataService::sendToDiscussion(a, d, *content);
  return {{"success", true}};
}

Json getResources(const ActiveSession& a, const Arguments& args) {
  const DateTime now = a.now();
  const teacher::LocalParts today = teacher::partsOf(now);
  // A school year starts on 1 September: in March 2025 the default start is 1 September 2024, in
  // October 2025 it is 1 September 2025.
  const int startYear = today.month >= 9 ? today.year : today.year - 1;
  const auto fromText = args.text("from");
  const auto toText = args.text("to");
  const DateTime from =
      fromText ? data::readDateArgument(*fromText) : teacher::makeDateTime(startYear, 9, 1);
  const DateTime to = toText ? data::readDateArgument(*toText) : now;
  return Json(teacher::resourcesFromIntervals(*a.session, from, to));
}

bool contains(const std::string& text, const char* part) {
  return text.find(part) != std::string::npos;
}

}  // namespace

// The kind is known only for a KindedError; for other exceptions it stays empty and the message
// text decides. The tests run in order: unreadable answer, expired session, then the plain message
// after "Erreur : ".
std::string failureMessage(const std::string& tool, const std::exception& error) {
  const std::string message = error.what();
  const auto* kinded = dynamic_cast<const KindedError*>(&error);
  const std::string kind = kinded != nullptr ? kinded->kind() : "";
  if (kind == "MalformedAnswerError" || contains(message, "reading 'V'") ||
      contains(message, "reading 'N'")) {
    return "L'outil \"" + tool + "\" n'est pas disponible pour ce type de compte.";
  }
  if (kind == "SessionExpiredError" || contains(message, "expired") || contains(message, "expir")) {
    return "La session Pronote a expiré. Reconnectez-vous.";
  }
  return "Erreur : " + message;
}

Json ToolExecutor::run(const std::string& name, const Json& arguments) {
  // Taken outside the try and before the name is examined, so even an unknown tool needs a
  // session. The helpers all work on this one.
  const ActiveSession a = service_.active();
  const Arguments args(arguments);
  try {
    Json result;
    if (name == "get_timetable") {
      result = getTimetable(a, args);
    } else if (name == "get_classes") {
      result = getClasses(a);
    } else if (name == "get_grades") {
      result = getGrades(service_, a, args);
    } else if (name == "get_bulletin") {
      result = getBulletin(service_, a, args);
    } else if (name == "get_students") {
      result = getStudents(a, args);
    } else if (name == "list_discussions") {
      result = listDiscussions(a, args);
    } else if (name == "read_discussion") {
      result = readDiscussion(a, args);
    } else if (name == "send_message") {
      result = sendMessage(a, args);
    } else if (name == "get_resources") {
      result = getResources(a, args);
    } else {
      result = errorObject("Outil inconnu : \"" + name + "\".");
    }
    // Inside the try, so a failure while preparing the result also reaches the model as an error
    // object.
    return data::serializeForScreens(result);
  } catch (const data::NoActiveSessionError&) {
    // The session can also be found missing while a tool runs; this keeps the handler below from
    // hiding it.
    throw;
  } catch (const std::exception& e) {
    log::warn("[ToolExecutor] " + name + " failed: " + e.what());
    return errorObject(failureMessage(name, e));
  }
}

std::string ToolExecutor::executeTool(const std::string& name, const Json& arguments) {
  // Compact, with accents left as UTF-8. Invalid UTF-8 is replaced by U+FFFD, where the default
  // handler would throw, outside the try in run().
  return run(name, arguments).dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace ardelle::assistant
