#pragma once
// Screen data: a record's JSON made plain for the page and the assistant.
// Dates become "dd/mm/yyyy hh:mm" in Paris time; the internal members "cache"
// and "possessions" are left out at every depth; everything else (including
// not-a-number) stays as it is.
#include "core/common/json.hpp"

namespace ardelle::data {

Json serializeForScreens(const Json& record);

template <class T>
Json toScreen(const T& record) {
  return serializeForScreens(Json(record));
}

}  // namespace ardelle::data
