#pragma once
// A class's grade page (the data service's screen data) as CSV (RFC 4180,
// UTF-8, CRLF): one row per student, one column per assignment, and the class
// average row last, as the gradebook screen shows them.
#include <optional>
#include <string>
#include <string_view>

#include "core/common/json.hpp"

namespace ardelle::cli {

std::string gradePageToCsv(const Json& page);

// One field, quoted when it holds a comma, a double quote or a line break.
std::string csvField(std::string_view value);
// A grade that reads as a plain number ("15,5", "12"); codes and words do not.
std::optional<double> gradeNumber(const std::string& value);
// The class average of one assignment as the gradebook writes it: one
// decimal with a point, "-" when no grade is a number.
std::string classAverage(const Json& grades);

}  // namespace ardelle::cli
