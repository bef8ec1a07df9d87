#pragma once
// Builds the school's state from the fixture's "school" object, generating
// whatever it leaves out around the current week.
#include "sim/school.hpp"

namespace pronote_sim {

Json buildSchool(const Json& fixture, const Day& firstMonday, const Day& today);

}  // namespace pronote_sim
