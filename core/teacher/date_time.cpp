/*
 * Reads, builds and prints wall-clock dates that carry no zone. Texts are matched by regular
 * expressions and assembled by makeDateTime, while partsOf goes the other way and splits a date
 * into its fields. A zone comes into play where an instant is involved: those go through the Paris
 * conversion, and the rest is plain calendar arithmetic. The functions keep no state beyond their
 * compiled patterns.
 */
#include "core/teacher/date_time.hpp"

#include <regex>
#include <stdexcept>

#include <date/date.h>
#include <date/tz.h>

namespace ardelle::teacher {
namespace {

// Carries the same count of seconds over to the date library's local type, so format prints the
// reading as it stands, with no zone conversion.
date::local_seconds toDateLib(DateTime t) {
  return date::local_seconds{std::chrono::seconds{t.time_since_epoch().count()}};
}

}  // namespace

Json dateToJson(DateTime t) { return Json{{"$date", date::format("%FT%T", toDateLib(t))}}; }

// A second member beside "$date" makes it an ordinary object, so records that merely contain such
// a key are not taken for dates.
bool isDateJson(const Json& value) {
  return value.is_object() && value.size() == 1 && value.contains("$date") &&
         value["$date"].is_string();
}

DateTime dateFromJson(const Json& value) {
  static const std::regex kWall(R"(^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})$)");
  std::smatch m;
  if (isDateJson(value)) {
    // Kept in a named variable because the match results point into it.
    const std::string text = value["$date"].get<std::string>();
    if (std::regex_match(text, m, kWall)) {
      return makeDateTime(std::stoi(m[1]), std::stoi(m[2]), std::stoi(m[3]), std::stoi(m[4]),
                          std::stoi(m[5]), std::stoi(m[6]));
    }
  }
  throw std::invalid_argument("not a date value");
}

DateTime pronoteNow(const pronote::Clock& clock) { return pronote::parisNow(clock); }

// The floor sets the number of decimals: format prints seconds to the precision of the time point,
// here three digits.
std::string isoUtc(std::chrono::system_clock::time_point t) {
  return date::format("%FT%TZ", std::chrono::floor<std::chrono::milliseconds>(t));
}

std::string screenText(DateTime t) { return date::format("%d/%m/%Y %H:%M", toDateLib(t)); }

// Floor, unlike a cast, rounds towards the past, so times before 1970 also get the right day and a
// time of day that is not negative.
LocalParts partsOf(DateTime t) {
  auto days = std::chrono::floor<std::chrono::days>(t);
  std::chrono::year_month_day ymd{days};
  std::chrono::hh_mm_ss hms{t - days};
  std::chrono::weekday wd{days};
  return {int(ymd.year()),          int(unsigned(ymd.month())), int(unsigned(ymd.day())),
          int(hms.hours().count()), int(hms.minutes().count()), int(hms.seconds().count()),
          int(wd.c_encoding())};
}

// Day 32 of January 2025 gives 1 February, and day 0 gives 31 December 2024. The month is not
// normalised and must be 1 to 12.
DateTime makeDateTime(int year, int month, int day, int hour, int minute, int second) {
  // Day 1 of the month, then add the days, so that day 0 or 32 roll over.
  std::chrono::year_month_day first{std::chrono::year{year}, std::chrono::month{unsigned(month)},
                                    std::chrono::day{1}};
  std::chrono::local_days d{first};
  d += std::chrono::days{day - 1};
  return DateTime{d} + std::chrono::hours{hour} + std::chrono::minutes{minute} +
         std::chrono::seconds{second};
}

DateTime startOfDay(DateTime t) { return std::chrono::floor<std::chrono::days>(t); }

// What follows the year is ignored, so "15/01/2025 08:00" reads as 15 January. The day is checked
// against 31, not against the length of its month.
std::optional<CalendarDay> readDayMonthYear(const std::string& text) {
  static const std::regex kDay(R"(^\s*(\d{1,2})/(\d{1,2})/(\d{4}))");
  std::smatch m;
  if (!std::regex_search(text, m, kDay)) {
    return std::nullopt;
  }
  CalendarDay d{std::stoi(m[3]), std::stoi(m[2]), std::stoi(m[1])};
  if (d.month < 1 || d.month > 12 || d.day < 1 || d.day > 31) {
    return std::nullopt;
  }
  return d;
}

std::optional<DateTime> readArgumentDate(const std::string& text) {
  static const std::regex kDate(
      R"(^\s*(\d{4})-(\d{2})-(\d{2})(?:[T ](\d{2}):(\d{2})(?::(\d{2})(?:\.\d+)?)?(Z|[+-]\d{2}:?\d{2})?)?\s*$)");
  std::smatch m;
  if (!std::regex_match(text, m, kDate)) {
    return std::nullopt;
  }
  const int y = std::stoi(m[1]), mo = std::stoi(m[2]), d = std::stoi(m[3]);
  if (mo < 1 || mo > 12 || d < 1 || d > 31) {
    return std::nullopt;
  }
  // In winter "2025-01-15" therefore becomes 01:00 Paris time on the 15th.
  if (!m[4].matched) {
    // A bare day is midnight UTC of that day.
    return parisWallClock(std::chrono::sys_days{std::chrono::year{y} / mo / d});
  }
  const int h = std::stoi(m[4]), mi = std::stoi(m[5]), s = m[6].matched ? std::stoi(m[6]) : 0;
  if (h > 23 || mi > 59 || s > 59) {
    return std::nullopt;
  }
  // With no zone this is the answer itself; with one, it holds the fields as written, to be
  // reinterpreted as an instant below.
  DateTime wall = makeDateTime(y, mo, d, h, mi, s);
  if (!m[7].matched) {
    return wall;
  }
  std::string zone = m[7];
  if (zone == "Z") {
    return parisWallClock(std::chrono::sys_seconds{wall.time_since_epoch()});
  }
  const int sign = zone[0] == '-' ? -1 : 1;
  // Without the colon the hours and minutes sit at fixed positions: "+05:30" and "+0530" both give
  // 330 minutes.
  zone.erase(std::remove(zone.begin(), zone.end(), ':'), zone.end());
  const int offset = sign * (std::stoi(zone.substr(1, 2)) * 60 + std::stoi(zone.substr(3, 2)));
  // The offset is taken away to reach UTC: 13:30+02:00 is 11:30 UTC, which is 12:30 in Paris in
  // winter.
  return parisWallClock(std::chrono::sys_seconds{wall.time_since_epoch()} -
                        std::chrono::minutes{offset});
}

}  // namespace ardelle::teacher
