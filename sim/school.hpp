#pragma once
// The school the instance serves: calendar (first Monday, periods, day
// blocks) and, for the teacher, classes, students, services, timetable,
// grades, report cards, lesson book, attendance and discussions. Writes
// received from the client change it, so a later read shows them.
#include <chrono>
#include <mutex>
#include <string>

#include "sim/wire.hpp"

namespace pronote_sim {

// A calendar day (no time zone: Pronote speaks local wall-clock dates).
struct Day {
  int year = 2000;
  unsigned month = 1;
  unsigned day = 1;

  static Day today();
  [[nodiscard]] Day plus(int days) const;
  [[nodiscard]] int weekday() const;       // 0 = Monday
  [[nodiscard]] long serial() const;       // days since 1970-01-01
  [[nodiscard]] std::string text() const;  // dd/mm/yyyy
  // dd/mm/yyyy hh:mm:ss
  [[nodiscard]] std::string textAt(int hour, int minute) const;
};

class School {
 public:
  // An empty object builds the default school around the current week.
  explicit School(const Json& fixture = Json::object());
  // The same school as seen on the given day.
  School(const Json& fixture, const Day& today);

  // General member of the channel opening.
  Json general(const std::string& versionText) const;
  Day firstMonday() const { return firstMonday_; }
  int blocksPerDay() const;

  // The whole mutable state, guarded by the lock.
  template <typename F>
  auto with(F&& f) {
    std::lock_guard lock(mu_);
    return f(state_);
  }
  Json snapshot() const {
    std::lock_guard lock(mu_);
    return state_;
  }

 private:
  mutable std::mutex mu_;
  Day firstMonday_;
  Json state_;
};

}  // namespace pronote_sim
