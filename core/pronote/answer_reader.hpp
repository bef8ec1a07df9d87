#pragma once
// Defensive reading of Pronote answers. Pronote omits members freely and wraps
// many values as {_T, V}; these helpers give the documented defaults for
// optional members and a MalformedAnswerError (never a crash) for required ones.
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "core/common/errors.hpp"
#include "core/common/json.hpp"

namespace ardelle::pronote::answers {

// An answer that lacks a member the record cannot do without, or holds one
// that cannot be read (a number outside the integer range). The kind lets
// callers (the assistant tools) tell "this account has no such page" apart
// from network or session failures without reading the text.
class MalformedAnswerError : public KindedError {
 public:
  explicit MalformedAnswerError(const std::string& path)
      : KindedError("MalformedAnswerError", "Pronote answer lacks the member " + path) {}
  MalformedAnswerError(const std::string& path, const std::string& problem)
      : KindedError("MalformedAnswerError", "Pronote answer member " + path + " " + problem) {}
};

// The member, or nullptr when `object` is not an object, lacks it, or holds null.
const Json* member(const Json& object, std::string_view name);

// The member; MalformedAnswerError naming `where`.`name` when it is missing.
const Json& require(const Json& object, std::string_view name, std::string_view where);

// {_T, V} → V; anything else unchanged.
const Json& unwrap(const Json& value);
const Json* unwrap(const Json* value);

// The V of an object that has one (wrapped or not), else the value itself.
const Json* valueOf(const Json* value);

// A list member read through its V (or taken as is when it is a plain array);
// a missing or non-list member is an empty list.
const Json& listOf(const Json& object, std::string_view name);
// The same for a value already in hand.
const Json& asList(const Json* value);

// A text value: strings as they are, integers as their decimal text; anything
// else gives the fallback.
std::string textOf(const Json* value, std::string_view fallback = "");
// Any value as text: strings as they are, null as nothing, anything else as
// its JSON text.
std::string textOrJson(const Json& value);
inline std::string textAt(const Json& object, std::string_view name,
                          std::string_view fallback = "") {
  return textOf(member(object, name), fallback);
}

bool boolOf(const Json* value, bool fallback);
inline bool boolAt(const Json& object, std::string_view name, bool fallback) {
  return boolOf(member(object, name), fallback);
}

// Integers as they are, floating-point numbers truncated, numeric texts read
// as integers; anything else gives the fallback. A number outside the range of
// T is refused with MalformedAnswerError naming `name`, never converted.
std::int64_t intOf(const Json* value, std::int64_t fallback, std::string_view name = "(number)");
template <typename T = std::int64_t>
T intAt(const Json& object, std::string_view name, T fallback) {
  const std::int64_t v = intOf(member(object, name), fallback, name);
  if (v < std::numeric_limits<T>::min() || v > std::numeric_limits<T>::max()) {
    throw MalformedAnswerError(std::string(name), "is outside the integer range");
  }
  return static_cast<T>(v);
}

// The value itself, or a JSON null when absent (for members passed on unchanged).
inline Json passAt(const Json& object, std::string_view name) {
  const Json* v = member(object, name);
  return v != nullptr ? *v : Json(nullptr);
}

// Follows a path of members ("a", "V", "N"); nullptr when any step is missing.
const Json* path(const Json& object, std::initializer_list<std::string_view> names);

// The L of every element of a list member.
std::vector<std::string> labelsOf(const Json& object, std::string_view name);

}  // namespace ardelle::pronote::answers
