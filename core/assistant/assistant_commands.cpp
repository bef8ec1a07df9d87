/*
 * Exposes the assistant's tools as three bridge commands: one returns the definitions, one the
 * status line for a tool name, and one runs a tool. Only the last needs state, an executor over
 * the shared data service.
 */
#include "core/assistant/assistant_commands.hpp"

#include <memory>

#include "core/assistant/tool_definitions.hpp"
#include "core/assistant/tool_executor.hpp"

namespace ardelle::assistant {

using bridge::ArgSpec;
using bridge::ArgType;

void registerAssistantCommands(bridge::CommandTable& table) {
  // The program's data service: what the tools read warms the screens' caches.
  auto executor = std::make_shared<ToolExecutor>(data::DataService::instance());
  table.add({"assistant_tools",
             {},
             [](const Json&, const bridge::CallContext&) { return toolDefinitions(); },
             bridge::access::kCore});
  table.add({"assistant_tool_status",
             {{"name", ArgType::String}},
             [](const Json& a, const bridge::CallContext&) {
               return Json(toolStatusText(a.at("name").get<std::string>()));
             },
             bridge::access::kCore});
  // The handler's copy of the shared pointer keeps the executor alive after this function returns.
  // The command's value is a JSON string holding the result's text, not the result object itself.
  table.add({"assistant_execute_tool",
             {{"name", ArgType::String}, {"arguments", ArgType::Object, true}},
             [executor](const Json& a, const bridge::CallContext&) {
               // contains() must come first: operator[] on a const Json may not be used with a
               // missing key.
               const Json args = a.contains("arguments") && a["arguments"].is_object()
                                     ? a["arguments"]
                                     : Json::object();
               return Json(executor->executeTool(a.at("name").get<std::string>(), args));
             },
             bridge::access::kCore});
}

}  // namespace ardelle::assistant
