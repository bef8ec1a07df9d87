/*
 * Reads single members out of a JSON record and throws std::invalid_argument when one does not
 * fit. Lookups go through find, which treats a missing and a null member alike; the required
 * readers refuse that case, the optional ones replace it. The typed readers then check the JSON
 * type without converting, and refuse builds the text from the member's full path.
 */
#include "core/teacher/save_record.hpp"

#include <stdexcept>

namespace ardelle::teacher::save_record {
namespace {

// Also gives null when the record itself is not an object, so a required member of such a record
// is reported as missing.
const Json* find(const Json& record, std::string_view name) {
  if (!record.is_object()) {
    return nullptr;
  }
  auto it = record.find(name);
  return it == record.end() || it->is_null() ? nullptr : &*it;
}

[[noreturn]] void refuse(std::string_view where, std::string_view name, const std::string& what) {
  throw std::invalid_argument("le membre « " + memberPath(where, name) + " » " + what);
}

}  // namespace

std::string memberPath(std::string_view where, std::string_view name) {
  return where.empty() ? std::string(name) : std::string(where) + "." + std::string(name);
}

// The reference points into the record, which must outlive it.
const Json& required(const Json& record, std::string_view name, std::string_view where) {
  const Json* v = find(record, name);
  if (v == nullptr) {
    refuse(where, name, "manque");
  }
  return *v;
}

const Json& requiredList(const Json& record, std::string_view name, std::string_view where) {
  const Json& v = required(record, name, where);
  if (!v.is_array()) {
    refuse(where, name, "doit être une liste");
  }
  return v;
}

bool requiredBool(const Json& record, std::string_view name, std::string_view where) {
  const Json& v = required(record, name, where);
  if (!v.is_boolean()) {
    refuse(where, name, "doit valoir vrai ou faux");
  }
  return v.get<bool>();
}

std::int64_t requiredInt(const Json& record, std::string_view name, std::string_view where,
                         std::int64_t min, std::int64_t max) {
  // The type is tested before the value is read, so 3.0 is refused even where 3 is allowed. Both
  // bounds are included.
  const Json& v = required(record, name, where);
  // An unsigned value beyond the signed range reads as negative and is refused.
  if (!v.is_number_integer() || v.get<std::int64_t>() < min || v.get<std::int64_t>() > max) {
    refuse(where, name,
           "doit être un nombre entier de " + std::to_string(min) + " à " + std::to_string(max));
  }
  return v.get<std::int64_t>();
}

const Json& optionalList(const Json& record, std::string_view name, std::string_view where) {
  // Static, so the returned reference stays valid after the call.
  static const Json kEmpty = Json::array();
  const Json* v = find(record, name);
  if (v == nullptr) {
    return kEmpty;
  }
  if (!v->is_array()) {
    refuse(where, name, "doit être une liste");
  }
  return *v;
}

std::string optionalText(const Json& record, std::string_view name, std::string_view where,
                         const std::string& fallback) {
  const Json* v = find(record, name);
  if (v == nullptr) {
    return fallback;
  }
  if (!v->is_string()) {
    refuse(where, name, "doit être un texte");
  }
  return v->get<std::string>();
}

// Returns a copy, so a temporary fallback is fine here.
Json optional(const Json& record, std::string_view name, const Json& fallback) {
  const Json* v = find(record, name);
  return v == nullptr ? fallback : *v;
}

}  // namespace ardelle::teacher::save_record
