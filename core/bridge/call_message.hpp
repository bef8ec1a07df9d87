#pragma once
// One call as the page's bridge and ardelle-cli send it: the JSON text
// {"id": …, "cmd": "…", "args": {…}}.
#include <string>
#include <string_view>
#include <variant>

#include "core/common/json.hpp"

namespace ardelle::bridge {

struct CallMessage {
  Json id;  // echoed in the reply; null when the text carried none
  std::string cmd;
  Json args;  // as sent (the command table checks it); an empty object when absent
};

// The call, or the refusal to send back: the JsonInputError's {kind, message}
// for text that is not JSON or too large or deep, else a plain text.
struct CallRefusal {
  Json id;
  Json reason;
};

std::variant<CallMessage, CallRefusal> readCallMessage(std::string_view text);

}  // namespace ardelle::bridge
