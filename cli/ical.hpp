#pragma once
// A week of the timetable (the data service's screen data) as an iCalendar
// file that calendar programs import: one event per course, in Paris time.
#include <string>

#include "core/common/json.hpp"

namespace ardelle::cli {

struct CalendarOptions {
  // Right-hand side of every UID ("<hash>@<uidDomain>"): the Pronote host, so
  // that two schools' courses never share a UID.
  std::string uidDomain;
  // DTSTAMP of every event, UTC, as YYYYMMDDTHHMMSSZ.
  std::string stamp;
};

// Throws std::runtime_error naming the course when a date cannot be read.
std::string timetableToCalendar(const Json& timetable, const CalendarOptions& options);

// Content-line helpers, kept apart for their tests.
std::string escapeText(std::string_view text);
// Folds one content line (without its line break) at 75 octets, never
// inside a UTF-8 sequence; every line of the result ends with CRLF.
std::string foldLine(std::string_view line);
// "dd/mm/yyyy HH:MM" (Paris time) → "yyyymmddTHHMM00"; throws when malformed.
std::string calendarDateTime(const std::string& screenDate);

}  // namespace ardelle::cli
