#pragma once
// The JSON type used everywhere in the core: member order is kept, because
// Pronote payloads and the records handed to the page are ordered.
#include <nlohmann/json.hpp>

namespace ardelle {
using Json = nlohmann::ordered_json;

// Sets object[name] to value unless value is null.
inline void putIfPresent(Json& object, const char* name, const Json& value) {
  if (!value.is_null()) {
    object[name] = value;
  }
}
}  // namespace ardelle
