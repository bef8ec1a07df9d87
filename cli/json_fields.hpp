#pragma once
// Reading members of the records the core hands back.
#include <string>

#include "core/common/json.hpp"

namespace ardelle::cli {

// The string member `name` of `object`; "" when it is missing or not a string.
inline std::string stringMember(const Json& object, const char* name) {
  auto it = object.find(name);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace ardelle::cli
