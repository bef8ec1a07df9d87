/*
 * Turns the timetable's screen data into one iCalendar text: the header, the zone block, then one
 * VEVENT per entry of `classes`, in the order received. Helpers build the summary, description and
 * UID as plain text; timetableToCalendar escapes them and `property` folds each line. Escaping has
 * to come before folding, since escapeText would turn the fold's own line breaks into text. An
 * unreadable entry or date throws, so the caller gets a whole calendar or none.
 */
#include "cli/ical.hpp"

#include <cstdio>
#include <regex>
#include <stdexcept>
#include <vector>

#include "cli/json_fields.hpp"
#include "core/crypto/digest.hpp"
#include "core/crypto/encoding.hpp"

namespace ardelle::cli {
namespace {

// Screen data dates are Paris wall-clock times, so events carry that zone.
// Its rules (European summer time since 1996) are spelled out because an
// importing calendar needs the VTIMEZONE block beside the events.
constexpr const char* kParisZone =
    "BEGIN:VTIMEZONE\r\n"
    "TZID:Europe/Paris\r\n"
    "BEGIN:DAYLIGHT\r\n"
    "TZOFFSETFROM:+0100\r\n"
    "TZOFFSETTO:+0200\r\n"
    "TZNAME:CEST\r\n"
    "DTSTART:19700329T020000\r\n"
    "RRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU\r\n"
    "END:DAYLIGHT\r\n"
    "BEGIN:STANDARD\r\n"
    "TZOFFSETFROM:+0200\r\n"
    "TZOFFSETTO:+0100\r\n"
    "TZNAME:CET\r\n"
    "DTSTART:19701025T030000\r\n"
    "RRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU\r\n"
    "END:STANDARD\r\n"
    "END:VTIMEZONE\r\n";

std::string joined(const Json& item, const char* name) {
  std::string out;
  auto it = item.find(name);
  if (it == item.end() || !it->is_array()) {
    return out;
  }
  for (const auto& v : *it) {
    if (v.is_string() && !v.get<std::string>().empty()) {
      // Empty strings are skipped above, so an empty `out` reliably means that no name has been
      // added yet.
      out += out.empty() ? "" : ", ";
      out += v.get<std::string>();
    }
  }
  return out;
}

bool flag(const Json& item, const char* name) {
  auto it = item.find(name);
  return it != item.end() && it->is_boolean() && it->get<bool>();
}

// Activities and detentions use their own title, or a fixed label without one. Anything else is
// named by its subject, with the groups in brackets, as in "Cours (4A)" when the subject is
// missing.
std::string summaryOf(const Json& item) {
  const std::string is = stringMember(item, "is");
  if (is == "activity" || is == "detention") {
    const std::string title = stringMember(item, "title");
    return !title.empty() ? title : (is == "activity" ? "Sortie pédagogique" : "Retenue");
  }
  std::string subject;
  if (auto s = item.find("subject"); s != item.end() && s->is_object()) {
    subject = stringMember(*s, "name");
  }
  if (subject.empty()) {
    subject = "Cours";
  }
  const std::string groups = joined(item, "groupNames");
  return groups.empty() ? subject : subject + " (" + groups + ")";
}

std::string descriptionOf(const Json& item) {
  std::vector<std::string> lines;
  if (const std::string s = stringMember(item, "status"); !s.empty()) {
    lines.push_back(s);
  }
  if (flag(item, "test")) {
    lines.emplace_back("Devoir surveillé");
  }
  for (const auto& [label, member] :
       {std::pair{"Classes et groupes : ", "groupNames"},
        std::pair{"Professeurs : ", "teacherNames"}, std::pair{"Personnels : ", "personalNames"},
        std::pair{"Accompagnateurs : ", "attendants"}}) {
    if (const std::string v = joined(item, member); !v.empty()) {
      lines.push_back(label + v);
    }
  }
  if (const std::string notes = stringMember(item, "notes"); !notes.empty()) {
    lines.push_back(notes);
  }
  std::string out;
  for (const auto& l : lines) {
    // These are real line feeds; escapeText later writes them as \n, which keeps the description
    // on one logical line.
    out += out.empty() ? "" : "\n";
    out += l;
  }
  return out;
}

// Stable for a given course occurrence of a given school, whatever its texts.
std::string uidOf(const Json& item, const std::string& start, const std::string& domain) {
  // The start time is hashed with the id, so two occurrences sharing an id get different UIDs, and
  // a course moved to another time gets a new one. The line feed keeps the two parts apart.
  const std::string hash = crypto::toHex(crypto::sha256(stringMember(item, "id") + "\n" + start));
  return hash.substr(0, 32) + "@" + (domain.empty() ? "ardelle" : domain);
}

// `name` may carry parameters, as in "DTSTART;TZID=Europe/Paris". `value` is written as given, so
// free text must already be escaped.
void property(std::string& out, std::string_view name, std::string_view value) {
  std::string line(name);
  line += ':';
  line += value;
  out += foldLine(line);
}

}  // namespace

std::string escapeText(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  for (char c : in) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case ';':
        out += "\\;";
        break;
      case ',':
        out += "\\,";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += c;
        break;
      default:
        // Other control characters are not allowed in a text value.
        if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f) {
          // Bytes of accented letters pass because the test is made on an unsigned value. A
          // carriage return is dropped, so a CRLF in the input becomes a single \n escape.
          out += c;
        }
    }
  }
  return out;
}

// Lengths are counted in octets, not characters. A 160-octet ASCII line is cut into 75, 74 and 11
// octets; with their leading blank, the last two lines measure 75 and 12.
std::string foldLine(std::string_view line) {
  std::string out;
  size_t limit = 75;  // octets on the first line; continuation lines start with a blank
  while (line.size() > limit) {
    // line[cut] is the first octet of the next piece, and it exists because the line is longer
    // than `limit`. If it is a continuation byte, the cut would split a character.
    size_t cut = limit;
    // Back up to the start of a UTF-8 sequence.
    while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) {
      --cut;
    }
    out.append(line.substr(0, cut));
    out += "\r\n ";
    line.remove_prefix(cut);
    // The blank that opens a continuation line counts towards the 75 octets, which leaves 74 for
    // content.
    limit = 74;
  }
  out.append(line);
  out += "\r\n";
  return out;
}

// Takes exactly dd/mm/yyyy hh:mm and reorders the digits: "05/03/2025 08:00" becomes
// "20250305T080000". Only the form is checked, and anything else, an empty string included,
// throws.
std::string calendarDateTime(const std::string& screenDate) {
  static const std::regex kForm(R"((\d{2})/(\d{2})/(\d{4}) (\d{2}):(\d{2}))");
  std::smatch m;
  if (!std::regex_match(screenDate, m, kForm)) {
    throw std::runtime_error("date illisible : \"" + screenDate + "\"");
  }
  return m[3].str() + m[2].str() + m[1].str() + "T" + m[4].str() + m[5].str() + "00";
}

std::string timetableToCalendar(const Json& timetable, const CalendarOptions& options) {
  std::string out;
  out += "BEGIN:VCALENDAR\r\n";
  out += "VERSION:2.0\r\n";
  out += "PRODID:-//Ardelle//Ardelle 0.1.0//FR\r\n";
  out += "CALSCALE:GREGORIAN\r\n";
  out += "METHOD:PUBLISH\r\n";
  out += kParisZone;
  auto classes = timetable.find("classes");
  if (classes == timetable.end() || !classes->is_array()) {
    throw std::runtime_error("l'emploi du temps reçu n'a pas de liste de cours");
  }
  for (const auto& item : *classes) {
    if (!item.is_object()) {
      throw std::runtime_error("l'emploi du temps reçu contient un cours illisible");
    }
    std::string start;
    std::string end;
    try {
      start = calendarDateTime(stringMember(item, "startDate"));
      end = calendarDateTime(stringMember(item, "endDate"));
    } catch (const std::runtime_error& e) {
      // The date error is thrown again with the course id in front, so that the message tells
      // which entry is at fault.
      throw std::runtime_error("cours " + stringMember(item, "id") + " : " + e.what());
    }
    out += "BEGIN:VEVENT\r\n";
    property(out, "UID", escapeText(uidOf(item, start, options.uidDomain)));
    // The stamp is copied as it is, so the caller must supply it already in iCalendar form.
    property(out, "DTSTAMP", options.stamp);
    property(out, "DTSTART;TZID=Europe/Paris", start);
    property(out, "DTEND;TZID=Europe/Paris", end);
    property(out, "SUMMARY", escapeText(summaryOf(item)));
    if (const std::string rooms = joined(item, "classrooms"); !rooms.empty()) {
      property(out, "LOCATION", escapeText(rooms));
    }
    if (const std::string d = descriptionOf(item); !d.empty()) {
      property(out, "DESCRIPTION", escapeText(d));
    }
    // Only a lesson can be marked cancelled; an activity or detention is written as CONFIRMED even
    // if its `canceled` flag is set.
    const bool cancelled = stringMember(item, "is") == "lesson" && flag(item, "canceled");
    property(out, "STATUS", cancelled ? "CANCELLED" : "CONFIRMED");
    out += "END:VEVENT\r\n";
  }
  out += "END:VCALENDAR\r\n";
  return out;
}

}  // namespace ardelle::cli
