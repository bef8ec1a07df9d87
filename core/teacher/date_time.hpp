#pragma once
// Dates as Pronote gives them: wall-clock readings of the school's clock, with
// no zone attached. Pronote schools keep Paris time, so an instant (the
// machine's clock, a UTC date) becomes a Pronote date through Europe/Paris,
// never through the machine's own zone: a laptop set to another zone must not
// move courses by hours or pick the wrong week.
#include <chrono>
#include <optional>
#include <string>

#include "core/common/json.hpp"
#include "core/pronote/environment.hpp"

namespace ardelle::teacher {

using DateTime = pronote::LocalTime;

// In a record's JSON a date is {"$date": "yyyy-mm-ddThh:mm:ss"} (the wall-clock
// reading), so that the screen-data conversion finds every date while texts
// that merely look like dates stay untouched.
Json dateToJson(DateTime t);
bool isDateJson(const Json& value);
DateTime dateFromJson(const Json& value);  // throws std::invalid_argument

// Paris wall clock ↔ instant.
using pronote::parisInstant;
using pronote::parisWallClock;
// The current Paris wall-clock time according to the clock.
DateTime pronoteNow(const pronote::Clock& clock);

// ISO 8601 in UTC with milliseconds ("2025-01-15T13:30:00.000Z").
std::string isoUtc(std::chrono::system_clock::time_point t);

// "dd/mm/yyyy hh:mm" of a wall-clock reading.
std::string screenText(DateTime t);

struct LocalParts {
  int year = 1970, month = 1, day = 1, hour = 0, minute = 0, second = 0;
  int weekday = 0;  // 0 = Sunday
};
LocalParts partsOf(DateTime t);
// Normalises out-of-range days (day 0, day 32…) like a calendar would.
DateTime makeDateTime(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);
DateTime startOfDay(DateTime t);

// "day/month/year" at the start of a text (1–2, 1–2 and 4 digits) as a
// calendar day; nullopt when the text does not start that way.
struct CalendarDay {
  int year, month, day;
  // The defaulted comparison's synthesised code trips use-nullptr; no pointer here.
  auto operator<=>(const CalendarDay&) const = default;  // NOLINT(modernize-use-nullptr)
};
std::optional<CalendarDay> readDayMonthYear(const std::string& text);

// An argument date: "yyyy-mm-dd" is midnight UTC of that day, a date with a
// time and no zone is that Paris wall-clock time, a time with "Z" or an offset
// is that instant. nullopt when unreadable.
std::optional<DateTime> readArgumentDate(const std::string& text);

}  // namespace ardelle::teacher
