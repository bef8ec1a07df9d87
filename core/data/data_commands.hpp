#pragma once
#include "core/bridge/command_table.hpp"

namespace ardelle::data {

// The data_* commands: one per data-service operation, results as screen data.
void registerDataCommands(bridge::CommandTable& table);

}  // namespace ardelle::data
