#pragma once
// Builds the school's state from the fixture's "school" object; whatever it
// leaves out comes from the built-in school data, with its dates and grades
// worked out for the school year around today.
#include "sim/school.hpp"

namespace pronote_sim {

Json buildSchool(const Json& fixture, const Day& firstMonday, const Day& today);

}  // namespace pronote_sim
