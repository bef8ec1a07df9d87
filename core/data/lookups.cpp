/*
 * Turns an id, a name or a date into one record of a list already in memory. Each search runs in
 * list order and returns a copy, so the result does not depend on the list staying alive. No match
 * gives nullopt, as does a reference list that is not an array; raising an error is left to the
 * caller.
 */
#include "core/data/lookups.hpp"

#include <algorithm>
#include <cctype>

#include "core/common/text.hpp"
#include "core/pronote/answer_reader.hpp"

namespace ardelle::data {
namespace {

// The lambda takes unsigned char because std::isspace is undefined for most negative values, which
// the bytes of accented UTF-8 letters can be as plain char.
std::string withoutSpaces(std::string s) {
  std::erase_if(s, [](unsigned char c) { return std::isspace(c) != 0; });
  return s;
}

}  // namespace

std::optional<Json> findClassById(const Json& references, const std::string& id) {
  if (!references.is_array()) {
    return std::nullopt;
  }
  for (const auto& r : references) {
    if (pronote::answers::member(r, "N") != nullptr && pronote::answers::textAt(r, "N") == id) {
      return r;
    }
  }
  return std::nullopt;
}

std::optional<Json> findEntityByName(const Json& references, const std::string& name) {
  if (!references.is_array()) {
    return std::nullopt;
  }
  const std::string wanted = text::foldCase(name);
  const std::string wantedCompact = withoutSpaces(wanted);
  std::vector<std::string> labels;
  for (const auto& r : references) {
    labels.push_back(text::foldCase(pronote::answers::textAt(r, "L")));
  }
  using Test = bool (*)(const std::string&, const std::string&, const std::string&);
  const Test tests[] = {
      [](const std::string& l, const std::string& n, const std::string&) { return l == n; },
      [](const std::string& l, const std::string& n, const std::string&) {
        // An empty name is found in any label, so it selects the first reference here unless some
        // label is itself empty and matched above.
        return l.find(n) != std::string::npos;
      },
      [](const std::string& l, const std::string& n, const std::string&) {
        return n.find(l) != std::string::npos;
      },
      [](const std::string& l, const std::string&, const std::string& compact) {
        return withoutSpaces(l) == compact;
      },
  };
  // The tests form the outer loop, so a stricter match further down beats a looser one nearer the
  // top: for "4A", the list "4A bis", "4A" gives the second.
  for (Test test : tests) {
    for (std::size_t i = 0; i < labels.size(); ++i) {
      if (test(labels[i], wanted, wantedCompact)) {
        return references[i];
      }
    }
  }
  return std::nullopt;
}

std::optional<pronote::Period> resolvePeriod(const std::vector<pronote::Period>& periods,
                                             const std::optional<std::string>& name,
                                             teacher::DateTime now) {
  if (name && !name->empty()) {
    for (const auto& p : periods) {
      if (text::equalsIgnoringCase(p.name, *name)) {
        return p;
      }
    }
  }
  for (const auto& p : periods) {
    if (p.startDate <= now && p.endDate >= now) {
      return p;
    }
  }
  const pronote::Period* lastEnded = nullptr;
  for (const auto& p : periods) {
    // Later entries overwrite earlier ones, so the result is the last ended period in list order,
    // without comparing the end dates.
    if (p.endDate < now) {
      lastEnded = &p;
    }
  }
  if (lastEnded != nullptr) {
    return *lastEnded;
  }
  if (!periods.empty()) {
    return periods.front();
  }
  return std::nullopt;
}

}  // namespace ardelle::data
