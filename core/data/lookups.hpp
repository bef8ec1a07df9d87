#pragma once
// Finding what a teacher (or the assistant) names: a class, service or
// student among cached references {N, G, L}, and a period of the instance.
#include <optional>
#include <string>
#include <vector>

#include "core/common/json.hpp"
#include "core/pronote/session.hpp"
#include "core/teacher/date_time.hpp"

namespace ardelle::data {

// The reference whose N is the id.
std::optional<Json> findClassById(const Json& references, const std::string& id);

// In lower case, the first reference that passes the first test any passes:
// label equals the name; label contains it; name contains the label (an empty
// label passes for every name); equal once white space is removed.
std::optional<Json> findEntityByName(const Json& references, const std::string& name);

// A period by name (ignoring case), else the one running now, else the last
// one that has ended, else the first; none when there are no periods.
std::optional<pronote::Period> resolvePeriod(const std::vector<pronote::Period>& periods,
                                             const std::optional<std::string>& name,
                                             teacher::DateTime now);

}  // namespace ardelle::data
