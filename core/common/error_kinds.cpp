/*
 * Renders the list of error kinds as JSON, in the order of kAllKinds and with each family as
 * lower-case text.
 */
#include "core/common/error_kinds.hpp"

#include <string>

namespace ardelle::errors {

std::string_view familyName(Family family) {
  switch (family) {
    case Family::Pronote:
      return "pronote";
    case Family::Security:
      return "security";
    case Family::Data:
      return "data";
    case Family::Vault:
      return "vault";
    case Family::Secret:
      return "secret";
    case Family::Malformed:
      return "malformed";
    case Family::Internal:
      return "internal";
  }
  // Reached only by a value outside the enum, since each enumerator returns above.
  return "internal";
}

Json catalogue() {
  Json list = Json::array();
  for (const Kind& k : kAllKinds) {
    Json entry = {{"name", std::string(k.name)}, {"family", std::string(familyName(k.family))}};
    // An entry without a fixed text has no `message` member at all, not an empty one.
    if (!k.message.empty()) {
      entry["message"] = std::string(k.message);
    }
    list.push_back(std::move(entry));
  }
  return list;
}

}  // namespace ardelle::errors
