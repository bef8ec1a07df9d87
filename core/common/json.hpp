#pragma once
// The JSON type used everywhere in the core: member order is kept, because
// Pronote payloads and the records handed to the page are ordered.
#include <nlohmann/json.hpp>

namespace ardelle {
using Json = nlohmann::ordered_json;
}  // namespace ardelle
