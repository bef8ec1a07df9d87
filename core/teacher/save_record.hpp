#pragma once
// Reading the records the screens send to be saved (a roll call, a lesson-book
// page). A missing or ill-typed member is refused with std::invalid_argument
// whose French text names it: guessing a default here would send Pronote an
// empty roll call or an unpublished lesson and report it saved.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/common/json.hpp"

namespace ardelle::teacher::save_record {

// `where` is the path of `record` in the whole record ("entries[0]"), empty at
// the top; texts name the member as where.name.
std::string memberPath(std::string_view where, std::string_view name);

const Json& required(const Json& record, std::string_view name, std::string_view where);
const Json& requiredList(const Json& record, std::string_view name, std::string_view where);
bool requiredBool(const Json& record, std::string_view name, std::string_view where);
std::int64_t requiredInt(const Json& record, std::string_view name, std::string_view where,
                         std::int64_t min, std::int64_t max);

// Absent or null → an empty list; anything but a list is refused.
const Json& optionalList(const Json& record, std::string_view name, std::string_view where);
// Absent or null → the fallback; anything but a text is refused.
std::string optionalText(const Json& record, std::string_view name, std::string_view where,
                         const std::string& fallback);
// Absent or null → the fallback; anything else as it is.
Json optional(const Json& record, std::string_view name, const Json& fallback);

}  // namespace ardelle::teacher::save_record
