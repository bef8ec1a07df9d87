#pragma once
// The default school's content (classes, students, services, timetable,
// grade pattern, colleagues, discussions…), built into the program from
// sim/fixture/school_data.json so that it runs from any directory.
#include <string_view>

namespace pronote_sim {

std::string_view defaultSchoolData();

}  // namespace pronote_sim
