/*
 * Plays the assistant's model with fixed rules. ScriptedModel::complete acts on the last message:
 * for a user's question, toolFor matches keywords in the case-folded text, regex extractors pull
 * arguments from the original text, and the reply is a tool call. Once the tool's output comes
 * back as the last message, callAnswered finds the call it belongs to and answerFromResult fills a
 * French template. Nothing is remembered between calls, so the messages must carry the whole
 * history, and complete asks its clock only when they give no date.
 */
#include "companion/scripted_model.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <regex>
#include <string_view>
#include <vector>

#include "core/common/json_parse.hpp"
#include "core/common/text.hpp"

namespace ardelle::companion {
namespace {

// Plain substring search, so "note" also finds "notes". The question is folded before it gets
// here, hence needles must be written in lower case.
bool containsAny(const std::string& hay, std::initializer_list<std::string_view> needles) {
  return std::any_of(needles.begin(), needles.end(),
                     [&](std::string_view n) { return hay.find(n) != std::string::npos; });
}

// Searches inside a longer text, so a whole question can be passed in. Only the first match is
// considered.
std::optional<std::chrono::year_month_day> parseIsoDate(const std::string& s) {
  static const std::regex kIso(R"((\d{4})-(\d{2})-(\d{2}))");
  std::smatch m;
  if (!std::regex_search(s, m, kIso)) {
    return std::nullopt;
  }
  const std::chrono::year_month_day d{std::chrono::year(std::stoi(m[1])),
                                      std::chrono::month(static_cast<unsigned>(std::stoi(m[2]))),
                                      std::chrono::day(static_cast<unsigned>(std::stoi(m[3])))};
  // The regex checks digits only; ok() rejects dates that are not in the calendar, such as
  // 2026-02-30.
  if (!d.ok()) {
    return std::nullopt;
  }
  return d;
}

std::string isoDate(std::chrono::year_month_day d) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", static_cast<int>(d.year()),
                static_cast<unsigned>(d.month()), static_cast<unsigned>(d.day()));
  return buf;
}

// An unreadable date comes back unchanged.
std::string addDays(const std::string& today, int days) {
  auto d = parseIsoDate(today);
  if (!d) {
    return today;
  }
  // Counting in sys_days carries over month and year ends: "2026-12-31" plus 1 gives "2027-01-01".
  return isoDate(std::chrono::sys_days(*d) + std::chrono::days(days));
}

// "2026-12-17" → "17/12/2026", as dates appear in the tools' results.
std::string frenchDate(const std::string& iso) {
  auto d = parseIsoDate(iso);
  if (!d) {
    return iso;
  }
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02u/%02u/%04d", static_cast<unsigned>(d->day()),
                static_cast<unsigned>(d->month()), static_cast<int>(d->year()));
  return buf;
}

// A class as teachers write it: "4B", "4e3", "3ème A", "2nde1", "6e 2".
std::optional<std::string> classIn(const std::string& question) {
  // Works on the original question, since the section letters must be capitals. The lookahead
  // leaves the separator unconsumed, so it can also introduce the next candidate.
  static const std::regex kClass(
      R"((?:^|[\s(])([1-6](?:ème|eme|nde|de|ère|re|e|è)?\s?[A-Z0-9]{0,2})(?=[\s,?.!)]|$))");
  for (auto it = std::sregex_iterator(question.begin(), question.end(), kClass);
       it != std::sregex_iterator(); ++it) {
    // The optional space can end up last in the match: "3ème ?" captures "3ème " with its space.
    const std::string c(text::trim((*it)[1].str()));
    // A lone digit is a quantity rather than a class: in "les 3 élèves" the match is "3", which is
    // skipped, and the search goes on.
    if (c.size() >= 2) {
      return c;
    }
  }
  return std::nullopt;
}

// A first name (and maybe a family name) after "de" or "d'": "Léa", "Léa Martin".
std::optional<std::string> studentIn(const std::string& question) {
  // Accented capitals are alternatives, not part of the bracket, because std::regex compares bytes
  // and each of them takes two in UTF-8. A second word joins the name only if it starts with a
  // capital, so "de Léa en 4B" gives "Léa", and "de la classe" gives nothing.
  static const std::regex kName(
      R"((?:\bde|\bd'|d’)\s*((?:[A-Z]|É|È|À|Ç|Î)[^\s,?.!’']*(?:\s(?:[A-Z]|É|È)[^\s,?.!’']*)?))");
  std::smatch m;
  if (std::regex_search(question, m, kName)) {
    return m[1].str();
  }
  return std::nullopt;
}

// Text between « » or straight double quotes.
std::optional<std::string> quotedIn(const std::string& question) {
  static const std::regex kQuoted(R"re((?:«\s*([^»]*?)\s*»|"([^"]*)"))re");
  std::smatch m;
  if (std::regex_search(question, m, kQuoted)) {
    // Group 1 belongs to « » and group 2 to straight quotes; only one takes part in a match. Empty
    // quotes return an empty string, not nullopt.
    return m[1].matched ? m[1].str() : m[2].str();
  }
  return std::nullopt;
}

// The words after "discussion" (or "message") naming a subject: "la discussion
// sur la sortie" → "la sortie".
std::optional<std::string> subjectIn(const std::string& question) {
  static const std::regex kSubject(
      R"re((?:discussion|message)s?\s+(?:sur|à propos de|a propos de|concernant|intitulée|de)?\s*([^?!.«"]+))re");
  std::smatch m;
  std::string q = question;
  if (auto quoted = quotedIn(question)) {
    // The quoted text is the content, not the subject.
    q = std::regex_replace(question, std::regex(R"re((«[^»]*»|"[^"]*"))re"), " ");
  }
  if (std::regex_search(q, m, kSubject)) {
    std::string s(text::trim(m[1].str()));
    // With the quote blanked out, "Envoie ce message « Oui »" ends in spaces. The capture is then
    // a single space, which trims to nothing and means no subject.
    if (!s.empty()) {
      return s;
    }
  }
  return std::nullopt;
}

std::optional<int> numberIn(const std::string& question) {
  // The word boundaries on both sides pass over longer runs of digits, so "2026" gives no number
  // at all rather than 20.
  static const std::regex kNumber(R"(\b(\d{1,2})\b)");
  std::smatch m;
  if (std::regex_search(question, m, kNumber)) {
    return std::stoi(m[1]);
  }
  return std::nullopt;
}

std::string numberText(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f", v);
  std::string s = buf;
  // "%.2f" always leaves two decimals, so stripping zeros stops at the point at the latest:
  // "15.50" becomes "15,5" and "10.00" becomes "10", not "1".
  while (s.back() == '0') {
    s.pop_back();
  }
  if (s.back() == '.') {
    s.pop_back();
  }
  std::replace(s.begin(), s.end(), '.', ',');
  return s;
}

// A grade or scale as Pronote writes it ("15,5", 20); nothing for codes ("Abs").
std::optional<double> numberOf(const Json& v) {
  if (v.is_number()) {
    return v.get<double>();
  }
  if (!v.is_string()) {
    return std::nullopt;
  }
  std::string s = v.get<std::string>();
  std::replace(s.begin(), s.end(), ',', '.');
  static const std::regex kNumber(R"(^\s*\d+(\.\d+)?\s*$)");
  // The whole string must be a number before stod sees it: stod would throw on "Abs" and would
  // read "15abs" as 15. Signed strings are refused too.
  if (!std::regex_match(s, kNumber)) {
    return std::nullopt;
  }
  return std::stod(s);
}

// Gives an empty string when v is not an object, the key is missing or its value is not a string,
// so callers can read tool results of any shape without catching exceptions.
std::string textOf(const Json& v, const char* key) {
  if (v.is_object()) {
    auto it = v.find(key);
    if (it != v.end() && it->is_string()) {
      return it->get<std::string>();
    }
  }
  return {};
}

// Returns a reference into v, or to one shared null, so lookups can be chained and a loop over a
// missing list runs zero times. The reference is valid only as long as v is, so do not pass a
// temporary and keep the result.
const Json& member(const Json& v, const char* key) {
  static const Json kNull;
  if (v.is_object()) {
    auto it = v.find(key);
    if (it != v.end()) {
      return *it;
    }
  }
  return kNull;
}

std::string joined(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (const auto& p : parts) {
    if (p.empty()) {
      // Skipping empty parts avoids doubled separators: "A", "" and "B" give "A, B".
      continue;
    }
    out += (out.empty() ? "" : std::string(sep)) + p;
  }
  return out;
}

std::vector<std::string> texts(const Json& list) {
  std::vector<std::string> out;
  if (list.is_array()) {
    for (const auto& v : list) {
      if (v.is_string()) {
        out.push_back(v.get<std::string>());
      }
    }
  }
  return out;
}

// "17/12/2026 08:00" → "2026/12/17 08:00", which sorts.
std::string sortableDate(const std::string& d) {
  // Text too short to hold a full date is returned as is, because substr throws when its start
  // lies past the end.
  if (d.size() < 10) {
    return d;
  }
  // Year, month and day are joined without slashes, "20261217 08:00" for the example, so comparing
  // strings compares times.
  return d.substr(6, 4) + d.substr(3, 2) + d.substr(0, 2) + d.substr(10);
}

// Takes the five characters after "17/12/2026 ", here "08:00". Anything shorter is shown whole.
std::string timeOf(const std::string& d) { return d.size() >= 16 ? d.substr(11, 5) : d; }

// With a date in the call's arguments, only that day's lessons are listed; without one, all
// lessons are, each line starting with its own date.
std::string timetableAnswer(const ScriptedToolCall& call, const Json& result,
                            const std::string& question) {
  const std::string day = call.arguments.contains("date")
                              ? frenchDate(call.arguments["date"].get<std::string>())
                              : std::string();
  // Pointers into result avoid copying lessons while sorting; result outlives them.
  std::vector<const Json*> lessons;
  for (const auto& item : member(result, "classes")) {
    const std::string start = textOf(item, "startDate");
    // rfind with position 0 tests the prefix only, so the lesson must start on that day.
    if (!day.empty() && start.rfind(day, 0) != 0) {
      continue;
    }
    lessons.push_back(&item);
  }
  // Lessons with the same start keep the order they had in the result.
  std::stable_sort(lessons.begin(), lessons.end(), [](const Json* a, const Json* b) {
    return sortableDate(textOf(*a, "startDate")) < sortableDate(textOf(*b, "startDate"));
  });
  const bool tomorrow = text::foldCase(question).find("demain") != std::string::npos;
  const std::string when = day.empty() ? "Cette semaine"
                           : tomorrow  ? "Demain (" + day + ")"
                                       : "Le " + day;
  if (lessons.empty()) {
    return when + ", vous n'avez aucun cours.";
  }
  std::string out = when + ", vous avez " + std::to_string(lessons.size()) +
                    (lessons.size() == 1 ? " cours :" : " cours :");
  for (const Json* l : lessons) {
    const std::string start = textOf(*l, "startDate");
    std::string what = textOf(member(*l, "subject"), "name");
    if (what.empty()) {
      what = textOf(*l, "title");
    }
    if (what.empty()) {
      what = "Cours";
    }
    // For a given day a line reads "- 08:00–09:00 : Maths, 4B, salle 12"; the group and room parts
    // are left out when empty.
    std::string line = "\n- " + (day.empty() ? start.substr(0, 10) + " " : std::string()) +
                       timeOf(start) + "–" + timeOf(textOf(*l, "endDate")) + " : " + what;
    const std::string groups = joined(texts(member(*l, "groupNames")), ", ");
    if (!groups.empty()) {
      line += ", " + groups;
    }
    const std::string rooms = joined(texts(member(*l, "classrooms")), ", ");
    if (!rooms.empty()) {
      line += ", salle " + rooms;
    }
    // The type is checked first because get<bool> throws on anything but a boolean.
    if (member(*l, "canceled").is_boolean() && member(*l, "canceled").get<bool>()) {
      line += " (annulé)";
    }
    out += line;
  }
  return out;
}

// Brings every grade to a scale of 20 and weights it by its assignment's coefficient. The class
// figure is therefore an average over all grades, not the mean of the students' own averages.
std::string gradesAnswer(const ScriptedToolCall& call, const Json& result,
                         const std::string& question) {
  const std::string className = call.arguments.value("class", std::string());
  const std::string subject = textOf(member(result, "service"), "name");
  const std::string where = (className.empty() ? std::string() : " en " + className) +
                            (subject.empty() ? std::string() : " (" + subject + ")");
  // The student comes from the question, because toolFor puts only the class in a get_grades call.
  const auto wanted = studentIn(question);
  double sum = 0;
  double weights = 0;
  int count = 0;
  std::string studentName;
  for (const auto& a : member(result, "assignments")) {
    // A missing or unreadable scale counts as 20, and a coefficient as 1.
    const double scale = numberOf(member(a, "scale")).value_or(20);
    const double coefficient = numberOf(member(a, "coefficient")).value_or(1);
    // Keeps the division by scale defined and makes weights positive as soon as one grade is
    // counted.
    if (scale <= 0 || coefficient <= 0) {
      continue;
    }
    for (const auto& g : member(a, "grades")) {
      const std::string name = textOf(g, "studentName");
      // Folded substring match: "Léa" is enough to find "MARTIN Léa". The answer then shows the
      // name as the result spells it, taken from the first match with a numeric grade.
      if (wanted && text::foldCase(name).find(text::foldCase(*wanted)) == std::string::npos) {
        continue;
      }
      const auto value = numberOf(member(g, "value"));
      if (!value) {
        continue;
      }
      if (wanted && studentName.empty()) {
        studentName = name;
      }
      // 15 out of 20 with coefficient 1 adds 15, and 8 out of 10 with coefficient 2 adds 32; 47
      // over a weight of 3 is shown as "15,67".
      sum += *value / scale * 20 * coefficient;
      weights += coefficient;
      ++count;
    }
  }
  // Must come before the average, which would otherwise divide zero by zero.
  if (count == 0) {
    return wanted ? "Je n'ai trouvé aucune note pour " + *wanted + where + "."
                  : "Je n'ai trouvé aucune note" + where + ".";
  }
  const std::string average = numberText(sum / weights);
  const std::string notes = std::to_string(count) + (count == 1 ? " note" : " notes");
  if (wanted) {
    return "La moyenne de " + studentName + where + " est de " + average + "/20 (" + notes + ").";
  }
  return "La moyenne de la classe" + where + " est de " + average + "/20 (" + notes + ").";
}

std::string listAnswer(const std::string& intro, const std::vector<std::string>& items) {
  std::string out = intro;
  for (const auto& i : items) {
    out += "\n- " + i;
  }
  return out;
}

std::vector<std::string> namesOf(const Json& list, const char* key) {
  std::vector<std::string> out;
  if (list.is_array()) {
    for (const auto& v : list) {
      const std::string n = textOf(v, key);
      if (!n.empty()) {
        out.push_back(n);
      }
    }
  }
  return out;
}

// Searches backwards because, when a tool has just answered, the question lies before the tool
// call and its result.
std::string lastUserText(const Json& messages) {
  for (auto it = messages.rbegin(); it != messages.rend(); ++it) {
    if (textOf(*it, "role") == "user") {
      return textOf(*it, "content");
    }
  }
  return {};
}

// The call that a tool message answers, from the assistant messages before it.
std::optional<ScriptedToolCall> callAnswered(const Json& messages, const Json& toolMessage) {
  const std::string id = textOf(toolMessage, "tool_call_id");
  for (auto it = messages.rbegin(); it != messages.rend(); ++it) {
    for (const auto& call : member(*it, "tool_calls")) {
      if (textOf(call, "id") != id) {
        continue;
      }
      const Json& fn = member(call, "function");
      Json args = member(fn, "arguments");
      // Arguments may be JSON text, which is how complete writes them, or already an object.
      // Unreadable text becomes an empty object, so an answer can still be built.
      if (args.is_string()) {
        try {
          args = parseJsonLimited(args.get<std::string>());
        } catch (const JsonInputError&) {
          args = Json::object();
        }
      }
      // The answer templates call contains() and value() on the arguments, and value() throws on
      // anything but an object, so other types are replaced here.
      return ScriptedToolCall{textOf(fn, "name"), args.is_object() ? args : Json::object()};
    }
  }
  // Without a matching id the tool message's own name still selects a template, only without
  // arguments.
  if (const std::string name = textOf(toolMessage, "name"); !name.empty()) {
    return ScriptedToolCall{name, Json::object()};
  }
  return std::nullopt;
}

// The id and creation time are constants, so the same conversation gives the same output.
Json completion(Json message, const char* finishReason) {
  return Json{{"id", "scripted"},
              {"object", "chat.completion"},
              {"created", 0},
              {"model", "ardelle-scripted"},
              {"choices", Json::array({Json{{"index", 0},
                                            {"message", std::move(message)},
                                            {"finish_reason", finishReason}}})}};
}

}  // namespace

std::string localDate() {
  const std::time_t now = std::time(nullptr);
  std::tm parts{};
  // localtime_r fills the caller's struct rather than a shared buffer, so concurrent calls do not
  // disturb each other.
  localtime_r(&now, &parts);
  char buf[16];
  std::strftime(buf, sizeof buf, "%Y-%m-%d", &parts);
  return buf;
}

// The first matching rule wins, so the order matters: narrow rules precede the broad ones whose
// words they contain. "Moyenne de la classe 4B" must reach get_grades before "classe" can select
// get_classes, and "contenu des cours" must be tested before "cours".
std::optional<ScriptedToolCall> ScriptedModel::toolFor(const std::string& question,
                                                       const std::string& today) {
  const std::string q = text::foldCase(question);
  auto withClass = [&](Json args) {
    if (auto c = classIn(question)) {
      args["class"] = *c;
    }
    return args;
  };
  // Both a verb and an object are needed; "message" without a verb of sending or reading falls
  // through to list_discussions.
  if (containsAny(q, {"envoie", "envoyer", "répond", "repond"}) &&
      containsAny(q, {"message", "discussion"})) {
    Json args = Json::object();
    if (auto s = subjectIn(question)) {
      args["subject"] = *s;
    }
    if (auto c = quotedIn(question)) {
      args["content"] = *c;
    }
    return ScriptedToolCall{"send_message", args};
  }
  // The space in "lis " keeps "liste mes discussions" from counting as a request to read one.
  if (containsAny(q, {"lis ", "lire", "ouvre", "que dit", "contenu de la discussion"}) &&
      containsAny(q, {"discussion", "message"})) {
    Json args = Json::object();
    if (auto s = subjectIn(question)) {
      args["subject"] = *s;
    }
    return ScriptedToolCall{"read_discussion", args};
  }
  if (containsAny(q, {"discussion", "message", "messagerie"})) {
    Json args = Json::object();
    if (auto n = numberIn(question)) {
      args["limit"] = *n;
    }
    return ScriptedToolCall{"list_discussions", args};
  }
  if (containsAny(q, {"cahier de texte", "contenu des cours", "séances", "seances"})) {
    return ScriptedToolCall{"get_resources", Json::object()};
  }
  if (containsAny(q, {"bulletin", "appréciation", "appreciation"})) {
    Json args = withClass(Json::object());
    if (auto s = studentIn(question)) {
      args["student"] = *s;
    }
    return ScriptedToolCall{"get_bulletin", args};
  }
  if (containsAny(
          q, {"moyenne", "note", "devoir", "contrôle", "controle", "évaluation", "evaluation"})) {
    return ScriptedToolCall{"get_grades", withClass(Json::object())};
  }
  if (containsAny(q, {"élève", "eleve"})) {
    return ScriptedToolCall{"get_students", withClass(Json::object())};
  }
  if (containsAny(q, {"classe"})) {
    return ScriptedToolCall{"get_classes", Json::object()};
  }
  if (containsAny(q, {"cours", "emploi du temps", "edt", "planning"})) {
    Json args = Json::object();
    // An explicit date beats relative words, and "après-demain" is tested before "demain", which
    // it contains. With today at "2026-12-30" it gives "2027-01-01". If nothing matches, no date
    // is set and timetableAnswer covers all the lessons returned.
    if (auto explicitDate = parseIsoDate(question)) {
      args["date"] = isoDate(*explicitDate);
    } else if (containsAny(q, {"après-demain", "apres-demain", "après demain", "apres demain"})) {
      args["date"] = addDays(today, 2);
    } else if (containsAny(q, {"demain"})) {
      args["date"] = addDays(today, 1);
    } else if (containsAny(q, {"aujourd'hui", "aujourd’hui", "ce jour"})) {
      args["date"] = today;
    }
    return ScriptedToolCall{"get_timetable", args};
  }
  return std::nullopt;
}

std::string ScriptedModel::fallbackAnswer() {
  return "Je suis l'assistant de démonstration d'Ardelle. Je peux par exemple répondre à "
         "« Quels cours ai-je demain ? » ou à « Quelle est la moyenne de Léa en 4B ? ».";
}

std::string ScriptedModel::spokenAnswer(const std::string& question) {
  // Only whether a tool fits matters here; the call itself is dropped. The date affects arguments,
  // never the choice of tool.
  if (toolFor(question, localDate())) {
    return "Je ne peux pas consulter Pronote pendant une conversation vocale de démonstration. "
           "Posez cette question par écrit dans le panneau de l'assistant.";
  }
  return fallbackAnswer();
}

// Unreadable JSON and reported errors are dealt with first, so the templates below see only other
// results. The names tested must stay the same as those toolFor produces; an unknown name gets the
// last sentence.
std::string ScriptedModel::answerFromResult(const ScriptedToolCall& call, const std::string& result,
                                            const std::string& question) {
  Json r;
  try {
    r = parseJsonLimited(result);
  } catch (const JsonInputError&) {
    return "Je n'ai pas pu lire le résultat de la consultation de Pronote.";
  }
  // A null or false "error" counts as success. A string is shown itself; for other values, such as
  // true, the text comes from "message".
  if (const Json& error = member(r, "error"); !error.is_null() && error != false) {
    const std::string message = error.is_string() ? error.get<std::string>() : textOf(r, "message");
    return "Je n'ai pas pu obtenir ces informations : " + message;
  }
  const std::string& n = call.name;
  if (n == "get_timetable") {
    return timetableAnswer(call, r, question);
  }
  if (n == "get_grades") {
    return gradesAnswer(call, r, question);
  }
  if (n == "get_classes") {
    if (const std::string message = textOf(r, "message"); !message.empty()) {
      return message;
    }
    return "Vos classes : " + joined(namesOf(member(r, "classes"), "name"), ", ") + ".";
  }
  if (n == "get_students") {
    const auto names = namesOf(member(r, "students"), "name");
    return listAnswer(
        "La classe " + textOf(r, "class") + " compte " + std::to_string(names.size()) + " élèves :",
        names);
  }
  if (n == "list_discussions") {
    // Here the result is itself the list, not an object holding one. Entries without a subject are
    // left out.
    const auto subjects = namesOf(r, "subject");
    if (subjects.empty()) {
      return "Vous n'avez aucune discussion.";
    }
    return listAnswer("Vos dernières discussions :", subjects);
  }
  if (n == "read_discussion") {
    const std::size_t count = member(r, "messages").is_array() ? member(r, "messages").size() : 0;
    return "La discussion « " + textOf(r, "subject") + " » contient " + std::to_string(count) +
           " message" + (count == 1 ? "." : "s.");
  }
  if (n == "send_message") {
    return "Votre message a été envoyé.";
  }
  if (n == "get_bulletin") {
    std::vector<std::string> lines;
    for (const auto& s : member(r, "subjects")) {
      // A grade that is not a number, such as "Abs", or is missing is shown as "non noté", so the
      // subject still gets its line.
      const auto v = numberOf(member(s, "student"));
      lines.push_back(textOf(member(s, "subject"), "name") + " : " +
                      (v && !std::isnan(*v) ? numberText(*v) : std::string("non noté")));
    }
    return listAnswer("Voici le bulletin demandé :", lines);
  }
  if (n == "get_resources") {
    const std::size_t count = r.is_array() ? r.size() : 0;
    return "Le cahier de textes compte " + std::to_string(count) + " séance" +
           (count == 1 ? "" : "s") + " sur cette période.";
  }
  return "J'ai consulté Pronote, mais je ne sais pas présenter ce résultat.";
}

// The last message's role decides: "tool" is answered from its result, "user" may start a tool
// call, and any other role, like an empty or non-array input, gets the fallback.
Json ScriptedModel::complete(const Json& messages) const {
  if (!messages.is_array() || messages.empty()) {
    return completion({{"role", "assistant"}, {"content", fallbackAnswer()}}, "stop");
  }
  const Json& last = messages.back();
  const std::string role = textOf(last, "role");
  if (role == "tool") {
    const auto call = callAnswered(messages, last);
    const std::string answer =
        call ? answerFromResult(*call, textOf(last, "content"), lastUserText(messages))
             : fallbackAnswer();
    return completion({{"role", "assistant"}, {"content", answer}}, "stop");
  }
  if (role != "user") {
    return completion({{"role", "assistant"}, {"content", fallbackAnswer()}}, "stop");
  }
  // The page states today's date in its system prompt; it wins over this
  // machine's clock so that "demain" means the same day on both sides.
  std::string today;
  static const std::regex kToday(R"(Date du jour : (\d{4}-\d{2}-\d{2}))");
  // There is no early exit, so if several system messages state a date, the last one wins.
  for (const auto& m : messages) {
    std::smatch match;
    const std::string content = textOf(m, "content");
    if (textOf(m, "role") == "system" && std::regex_search(content, match, kToday)) {
      today = match[1].str();
    }
  }
  if (today.empty()) {
    today = today_();
  }
  const auto call = toolFor(textOf(last, "content"), today);
  if (!call) {
    return completion({{"role", "assistant"}, {"content", fallbackAnswer()}}, "stop");
  }
  // Counting the calls already in the history numbers the new one: after two calls it is "call_3".
  // Distinct ids let callAnswered pair a result with its call. A message without "tool_calls" adds
  // 0, the size of a null.
  int previousCalls = 0;
  for (const auto& m : messages) {
    previousCalls += static_cast<int>(member(m, "tool_calls").size());
  }
  // The arguments are sent as JSON text inside a string, as the chat-completion format has it;
  // callAnswered parses them back.
  Json toolCall{{"id", "call_" + std::to_string(previousCalls + 1)},
                {"type", "function"},
                {"function", {{"name", call->name}, {"arguments", call->arguments.dump()}}}};
  return completion(
      {{"role", "assistant"}, {"content", nullptr}, {"tool_calls", Json::array({toolCall})}},
      "tool_calls");
}

}  // namespace ardelle::companion
