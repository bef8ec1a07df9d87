#pragma once
#include "core/bridge/command_table.hpp"

namespace ardelle::assistant {

// assistant_tools, assistant_tool_status and assistant_execute_tool.
void registerAssistantCommands(bridge::CommandTable& table);

}  // namespace ardelle::assistant
