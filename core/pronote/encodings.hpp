#pragma once
// Value encodings shared by every request and answer: dates, number lists,
// week numbers, entity references and typed values.
#include <optional>
#include <string>
#include <vector>

#include "core/common/json.hpp"
#include "core/pronote/environment.hpp"

namespace ardelle::pronote {

// Pages a request belongs to (the signature's onglet).
namespace tab_location {
inline constexpr int kPresence = 7;
inline constexpr int kGradebook = 13;
inline constexpr int kTimetable = 16;
inline constexpr int kGradeEntry = 23;
inline constexpr int kCahierDeTextesSaisie = 28;
inline constexpr int kResources = 89;
inline constexpr int kAttendanceSheet = 113;
inline constexpr int kDiscussions = 131;
}  // namespace tab_location

// Types of {_T, V} values.
namespace value_type {
inline constexpr int kDate = 7;
inline constexpr int kNumberList = 8;
inline constexpr int kHtml = 21;
inline constexpr int kKindList = 26;
}  // namespace value_type

// "dd/mm/yyyy", "dd/mm/yyyy hh:mm:ss" or "dd/mm/yy hhhmm" (century from the
// clock's current year). Anything else throws UnreachableError.
LocalTime decodePronoteDate(const std::string& text, const Clock& clock);
// The same for an answer member: a string, or a {_T, V} wrapping one.
LocalTime decodePronoteDate(const Json& value, const Clock& clock);
inline LocalTime decodePronoteDate(const char* text, const Clock& clock) {
  return decodePronoteDate(std::string(text), clock);
}

// "5/3/2025 8:0:0": no leading zeros, local wall-clock time.
std::string encodeRequestDate(LocalTime t);

// "[1,3..5]" → 1, 3, 4, 5. Text without brackets, or empty brackets, gives
// nothing; an element that is not an integer throws std::invalid_argument.
std::vector<long long> parseNumberList(const std::string& text);
// Reads a list member that may be a {_T, V} value; absent or null → empty.
std::vector<long long> parseNumberList(const Json& value);

// "[first..last]" or "[n]".
std::string encodeNumberRange(long long first, long long last);
std::string encodeNumberList(const std::vector<long long>& values);

// 1 for the week of the first Monday, counted on wall-clock days so that a
// daylight-saving change does not shift it; earlier dates give 0 or less.
int translateToWeekNumber(LocalTime date, LocalTime firstMonday);

// {N: id, G: kind, L: label}; label omitted when absent.
Json entityRef(const std::string& id, int kind, const std::optional<std::string>& label = {});
// {_T: type, V: value}.
Json typedValue(int type, Json value);
// The V of a {_T, V} value, else the value itself; null when absent. A copy,
// so it may be called on a temporary.
Json typedInner(const Json& value);

// Sets `name` and its twin with an upper-cased first letter to the same value.
void setDualCase(Json& object, const std::string& name, const Json& value);

}  // namespace ardelle::pronote
