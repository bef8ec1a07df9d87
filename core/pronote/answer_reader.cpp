/*
 * Reads loosely shaped JSON without assuming that a member exists or has the expected type. Named
 * lookups go through member(), which folds "not an object", "missing" and "null" into one nullptr;
 * the converters turn that into a fallback and require() into an exception. Results given by
 * pointer or reference lie in the caller's Json, or in a shared empty array, so the document must
 * outlive them.
 */
#include "core/pronote/answer_reader.hpp"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace ardelle::pronote::answers {
namespace {
// A static array lets asList() return a reference that stays valid when there is no list to point
// at.
const Json& emptyList() {
  static const Json kEmpty = Json::array();
  return kEmpty;
}
}  // namespace

const Json* member(const Json& object, std::string_view name) {
  if (!object.is_object()) {
    return nullptr;
  }
  auto it = object.find(name);
  if (it == object.end() || it->is_null()) {
    return nullptr;
  }
  return &*it;
}

const Json& require(const Json& object, std::string_view name, std::string_view where) {
  const Json* v = member(object, name);
  if (v == nullptr) {
    throw MalformedAnswerError(std::string(where) + "." + std::string(name));
  }
  return *v;
}

const Json& unwrap(const Json& value) {
  // Both members are needed, so {"V":1} comes back whole here, while valueOf() would give 1. The
  // contains() calls also guard operator[], which on a const Json must not be given a missing key.
  if (value.is_object() && value.contains("_T") && value.contains("V")) {
    return value["V"];
  }
  return value;
}

const Json* unwrap(const Json* value) { return value == nullptr ? nullptr : &unwrap(*value); }

const Json* valueOf(const Json* value) {
  if (value != nullptr && value->is_object()) {
    auto it = value->find("V");
    if (it != value->end()) {
      return &*it;
    }
  }
  return value;
}

const Json& asList(const Json* value) {
  if (value == nullptr) {
    return emptyList();
  }
  if (value->is_array()) {
    return *value;
  }
  if (value->is_object()) {
    auto it = value->find("V");
    if (it != value->end() && it->is_array()) {
      return *it;
    }
  }
  return emptyList();
}

const Json& listOf(const Json& object, std::string_view name) {
  return asList(member(object, name));
}

std::string textOf(const Json* value, std::string_view fallback) {
  if (value == nullptr) {
    return std::string(fallback);
  }
  if (value->is_string()) {
    return value->get<std::string>();
  }
  if (value->is_number_integer()) {
    return std::to_string(value->get<std::int64_t>());
  }
  if (value->is_number_unsigned()) {
    return std::to_string(value->get<std::uint64_t>());
  }
  return std::string(fallback);
}

std::string textOrJson(const Json& value) {
  if (value.is_string()) {
    return value.get<std::string>();
  }
  if (value.is_null()) {
    return {};
  }
  return value.dump();
}

bool boolOf(const Json* value, bool fallback) {
  if (value == nullptr || !value->is_boolean()) {
    return fallback;
  }
  return value->get<bool>();
}

std::int64_t intOf(const Json* value, std::int64_t fallback, std::string_view name) {
  auto outOfRange = [&]() -> MalformedAnswerError {
    return {std::string(name), "is outside the integer range"};
  };
  if (value == nullptr) {
    return fallback;
  }
  // Must come before is_number_integer(), which is true for unsigned numbers too:
  // 18446744073709551615 would otherwise be read as -1.
  if (value->is_number_unsigned()) {
    const auto u = value->get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      throw outOfRange();
    }
    return static_cast<std::int64_t>(u);
  }
  if (value->is_number_integer()) {
    return value->get<std::int64_t>();
  }
  if (value->is_number_float()) {
    const double d = value->get<double>();
    // NaN fails both comparisons below, so without this step it would be refused instead of giving
    // the fallback.
    if (std::isnan(d)) {
      return fallback;
    }
    // 2^63 is exact in a double; anything at or beyond it cannot be converted.
    if (!(d > -9223372036854775808.0 && d < 9223372036854775808.0)) {
      throw outOfRange();
    }
    return static_cast<std::int64_t>(d);
  }
  if (value->is_string()) {
    const auto& s = value->get_ref<const std::string&>();
    std::int64_t out = 0;
    // from_chars stops at the first character that is not a digit, so "42abc" gives 42, while "
    // 42" and "+42" give the fallback.
    auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    if (ec == std::errc::result_out_of_range) {
      throw outOfRange();
    }
    if (ec == std::errc() && ptr != s.data()) {
      return out;
    }
  }
  return fallback;
}

const Json* path(const Json& object, std::initializer_list<std::string_view> names) {
  const Json* cur = &object;
  for (auto n : names) {
    cur = member(*cur, n);
    if (cur == nullptr) {
      return nullptr;
    }
  }
  return cur;
}

std::vector<std::string> labelsOf(const Json& object, std::string_view name) {
  std::vector<std::string> out;
  for (const auto& e : listOf(object, name)) {
    // An element without a readable L still adds "", so positions match those of the list.
    out.push_back(textAt(e, "L"));
  }
  return out;
}

}  // namespace ardelle::pronote::answers
