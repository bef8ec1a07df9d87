#pragma once
// Runs the assistant's tool calls on this machine, against the active Pronote
// session. A tool that fails answers with an error object the model can read;
// the only failure that escapes is the absence of a signed-in account
// (data::NoActiveSessionError), which ends the conversation turn.
#include <string>

#include "core/common/json.hpp"
#include "core/data/data_service.hpp"

namespace ardelle::assistant {

class ToolExecutor {
 public:
  explicit ToolExecutor(data::DataService& service) : service_(service) {}

  // The tool's result as JSON text. `arguments` is the decoded argument object.
  std::string executeTool(const std::string& name, const Json& arguments);
  // The same before it is written as text.
  Json run(const std::string& name, const Json& arguments);

 private:
  data::DataService& service_;
};

// The message the model receives for a failure no tool step caught.
std::string failureMessage(const std::string& tool, const std::exception& error);

}  // namespace ardelle::assistant
