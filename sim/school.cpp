/*
 * Provides the calendar arithmetic behind Day and builds the school's state around the Monday that
 * opens its year. The constructor fixes that Monday first, builds the state from it, then seeds
 * what the fixture leaves out. Later reads take the lock and turn the state into protocol JSON.
 */
#include "sim/school.hpp"

#include <ctime>
#include <stdexcept>

#include "sim/functions/school_access.hpp"
#include "sim/school_builder.hpp"

namespace pronote_sim {
namespace {
using namespace std::chrono;

// Going through a day count lets chrono carry over month and year ends: 31 January plus 1 gives 1
// February.
sys_days toSys(const Day& d) {
  return sys_days{year{d.year} / month{d.month} / std::chrono::day{d.day}};
}
Day fromSys(sys_days s) {
  year_month_day ymd{s};
  return {static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
          static_cast<unsigned>(ymd.day())};
}
std::string two(int v) { return (v < 10 ? "0" : "") + std::to_string(v); }
}  // namespace

// Uses the local time zone. tm counts years from 1900 and months from 0, hence the two
// corrections.
Day Day::today() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  return {tm.tm_year + 1900, static_cast<unsigned>(tm.tm_mon + 1),
          static_cast<unsigned>(tm.tm_mday)};
}
Day Day::plus(int days) const { return fromSys(toSys(*this) + std::chrono::days{days}); }
// Monday is 0 and Sunday 6: the ISO encoding runs from 1 to 7, and the index 1 given to
// weekday_indexed has no effect on the result.
int Day::weekday() const {
  return static_cast<int>(
             weekday_indexed{std::chrono::weekday{toSys(*this)}, 1}.weekday().iso_encoding()) -
         1;
}
// Days since 1 January 1970, so subtracting two serials gives the days between them.
long Day::serial() const { return toSys(*this).time_since_epoch().count(); }
std::string Day::text() const {
  return two(static_cast<int>(day)) + "/" + two(static_cast<int>(month)) + "/" +
         std::to_string(year);
}
std::string Day::textAt(int hour, int minute) const {
  return text() + " " + two(hour) + ":" + two(minute) + ":00";
}

School::School(const Json& fixture) : School(fixture, Day::today()) {}

School::School(const Json& fixture, const Day& today) {
  // The school year starts in September; the first Monday is the Monday of
  // the week holding 1 September.
  int startYear = today.month >= 8 ? today.year : today.year - 1;
  // For 15 March 2025 the year starts in 2024; 1 September 2024 is a Sunday (6), so the first
  // Monday is 26 August. From August on, the current year is used.
  Day sept{startYear, 9, 1};
  firstMonday_ = sept.plus(-sept.weekday());
  state_ = buildSchool(fixture, firstMonday_, today);
  // Only the key's presence counts: an empty lessonBook in the fixture still prevents seeding.
  // Seeding must follow buildSchool, as it works on the state built there.
  if (!fixture.contains("lessonBook")) {
    seedLessonBook(state_, *this, today);
  }
  if (!fixture.contains("attendance")) {
    seedAttendance(state_, *this, today);
  }
}

int School::blocksPerDay() const {
  std::lock_guard lock(mu_);
  return static_cast<int>(state_["blocks"].size());
}

Json School::general(const std::string& versionText) const {
  std::lock_guard lock(mu_);
  Json periods = Json::array();
  for (const auto& p : state_["periods"]) {
    periods.push_back({{"N", p["id"]},
                       {"G", 2},
                       {"L", p["name"]},
                       {"dateDebut", {{"_T", 7}, {"V", p["start"]}}},
                       {"dateFin", {{"_T", 7}, {"V", p["end"]}}}});
  }
  Json endings = Json::array();
  Json starts = Json::array();
  // Numbers starts and ends alike, so equal G values in the two lists belong to the same block.
  int i = 0;
  for (const auto& b : state_["blocks"]) {
    endings.push_back({{"G", i}, {"L", b["end"]}});
    starts.push_back({{"G", i}, {"L", b["start"]}});
    ++i;
  }
  // The last date is 308 days after the first Monday, so again a Monday: 26 August 2024 leads to
  // 30 June 2025.
  return {{"versionPN", versionText},
          {"NomEtablissement", state_.value("establishment", "")},
          {"PremierLundi", {{"_T", 7}, {"V", firstMonday_.text()}}},
          {"PremiereDate", {{"_T", 7}, {"V", firstMonday_.text()}}},
          {"DerniereDate", {{"_T", 7}, {"V", firstMonday_.plus(7 * 44).text()}}},
          {"PlacesParJour", static_cast<int>(state_["blocks"].size())},
          {"PlacesParHeure", 1},
          {"JoursOuvres", {{"_T", 8}, {"V", "[1..5]"}}},
          {"ListeHeures", {{"_T", 24}, {"V", starts}}},
          {"ListeHeuresFin", {{"_T", 24}, {"V", endings}}},
          {"ListePeriodes", periods},
          {"BaremeNotation", {{"_T", 10}, {"V", "20"}}}};
}

}  // namespace pronote_sim
