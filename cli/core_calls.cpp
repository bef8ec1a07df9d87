/*
 * Sends a command to the core's table and returns its value, or throws CommandFailed with the
 * rejection kept for kind() to read.
 */
#include "cli/core_calls.hpp"

namespace ardelle::cli {

std::string CommandFailed::kind() const {
  if (rejection.is_object() && rejection.contains("kind") && rejection["kind"].is_string()) {
    return rejection["kind"].get<std::string>();
  }
  return {};
}

Json CoreCalls::call(const std::string& command, const Json& args) {
  bridge::Reply r = table_.dispatch(bridge::Origin::Cli, command, args, events_);
  if (r.ok) {
    return r.value;
  }
  // The text is the rejection itself if it is a string, else its `message` member, else a line
  // naming the command.
  std::string message;
  if (r.value.is_string()) {
    message = r.value.get<std::string>();
  } else if (r.value.is_object() && r.value.contains("message") && r.value["message"].is_string()) {
    message = r.value["message"].get<std::string>();
  } else {
    message = "échec de " + command;
  }
  throw CommandFailed(message, r.value);
}

}  // namespace ardelle::cli
