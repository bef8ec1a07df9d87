#pragma once
// The plain commands call the core through its command table, exactly as the
// page does, and turn a rejection into an exception carrying its text.
#include <stdexcept>
#include <string>

#include "core/bridge/command_table.hpp"

namespace ardelle::cli {

class CommandFailed : public std::runtime_error {
 public:
  CommandFailed(const std::string& message, Json refusal)
      : std::runtime_error(message), rejection(std::move(refusal)) {}
  // The error's kind ("NativeSecurityError", …), empty for a plain refusal.
  [[nodiscard]] std::string kind() const;
  Json rejection;
};

class CoreCalls {
 public:
  explicit CoreCalls(const bridge::CommandTable& table) : table_(table) {}
  // The command's result; throws CommandFailed with the rejection's message.
  Json call(const std::string& command, const Json& args = Json::object());

 private:
  const bridge::CommandTable& table_;
  bridge::NullEventSink events_;
};

}  // namespace ardelle::cli
