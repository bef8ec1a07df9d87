/*
 * Turns one JSON text into a call, or into a refusal that carries as much of the caller's id as
 * could be read.
 */
#include "core/bridge/call_message.hpp"

#include "core/common/json_parse.hpp"

namespace ardelle::bridge {

std::variant<CallMessage, CallRefusal> readCallMessage(std::string_view text) {
  Json message;
  try {
    message = parseJsonLimited(text);
  } catch (const JsonInputError& e) {
    return CallRefusal{nullptr, e.rejection()};
  }
  if (!message.is_object()) {
    return CallRefusal{nullptr, "a call must be a JSON object"};
  }
  // Read before `cmd` is checked, so {"id":3,"cmd":12} is refused with id 3 and the caller can
  // match the answer.
  Json id = message.contains("id") ? message["id"] : Json(nullptr);
  auto cmd = message.find("cmd");
  if (cmd == message.end() || !cmd->is_string()) {
    return CallRefusal{std::move(id), "a call needs a `cmd` text"};
  }
  Json args = message.contains("args") ? message["args"] : Json::object();
  return CallMessage{std::move(id), cmd->get<std::string>(), std::move(args)};
}

}  // namespace ardelle::bridge
