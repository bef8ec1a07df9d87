/*
 * Copies a JSON value by recursion: objects and arrays are rebuilt member by member, dates become
 * text and other values are returned unchanged, while the input itself is never modified.
 */
#include "core/data/screen_data.hpp"

#include "core/teacher/date_time.hpp"

namespace ardelle::data {

Json serializeForScreens(const Json& value) {
  // Tested before the object and array branches, so a value recognised as a date is never walked
  // into.
  if (teacher::isDateJson(value)) {
    try {
      return teacher::screenText(teacher::dateFromJson(value));
    } catch (const std::invalid_argument&) {
      return value;  // not one of ours: passed on as it came
    }
  }
  if (value.is_object()) {
    Json out = Json::object();
    for (const auto& [k, v] : value.items()) {
      if (k == "cache" || k == "possessions") {
        continue;
      }
      out[k] = serializeForScreens(v);
    }
    return out;
  }
  if (value.is_array()) {
    Json out = Json::array();
    for (const auto& v : value) {
      out.push_back(serializeForScreens(v));
    }
    return out;
  }
  return value;
}

}  // namespace ardelle::data
