#pragma once
// A course's roll-call sheet and the record the attendance screen sends back.
#include <optional>
#include <string>

#include "core/common/json.hpp"
#include "core/teacher/date_time.hpp"

namespace ardelle::teacher {

// Pronote's kinds of roll-call events.
namespace attendance_kind {
inline constexpr int kAbsence = 13;
inline constexpr int kLateness = 14;
inline constexpr int kExclusion = 15;
inline constexpr int kInfirmary = 21;
inline constexpr int kExemption = 40;
inline constexpr int kPunishment = 41;
inline constexpr int kObservation = 45;
}  // namespace attendance_kind

// The sheet from the answer's data member (null data gives an empty sheet).
Json attendanceSheetFrom(const Json& data);

// Whether the sheet's roll call is marked done (its appelFait); nullopt when
// the answer does not say.
std::optional<bool> rollCallDoneFrom(const Json& data);

struct AttendanceSave {
  std::string courseId;
  bool appelFait = false;
  DateTime date{};
  int placeSaisieDebut = 0;
  int placeSaisieFin = 0;
  int weekNumber = 0;             // filled by the data service
  Json students = Json::array();  // Pronote's form, sent unchanged
};
// Reads the screen's record; the date is read with readArgumentDate or a
// Pronote date text. std::invalid_argument naming what is wrong.
void from_json(const Json& j, AttendanceSave& s);

// The data member of "SaisieAbsences".
Json attendanceSaveData(const AttendanceSave& save, int blocksPerDay, const Json& teacherRef);

// The request form of a date: "d/m/yyyy 0:0:0" of its calendar day.
std::string dayRequestText(DateTime date);

}  // namespace ardelle::teacher
