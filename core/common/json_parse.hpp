#pragma once
// The one way outside JSON text becomes a value. Walking, copying, comparing
// or writing a JSON value recurses once per level of nesting, so a hostile
// text of a few hundred kilobytes of "[[[[" would overflow the stack long after
// it was read; the nesting is therefore measured before the parser runs.
#include <cstddef>
#include <string_view>

#include "core/common/errors.hpp"
#include "core/common/json.hpp"

namespace ardelle {

struct JsonLimits {
  // Pronote answers nest about a dozen levels; the page's records fewer.
  std::size_t maxDepth = 256;
  std::size_t maxBytes = std::size_t{64} * 1024 * 1024;
};

// Parses `text`, or throws JsonInputError when it is larger than
// limits.maxBytes, nests arrays and objects deeper than limits.maxDepth, or is
// not JSON. Nothing recursive runs on a text that is refused.
Json parseJsonLimited(std::string_view text, const JsonLimits& limits = {});

// The deepest nesting of arrays and objects in `text`, counted outside strings;
// stops counting (and returns a value above `stopAbove`) once that is passed.
std::size_t jsonNestingDepth(std::string_view text, std::size_t stopAbove);

}  // namespace ardelle
