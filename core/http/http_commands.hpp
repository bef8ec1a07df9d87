#pragma once
// The `raw_fetch` command: one HTTP exchange on behalf of the page.
#include "core/bridge/command_table.hpp"

namespace ardelle::http {

void registerHttpCommands(bridge::CommandTable& table);

}  // namespace ardelle::http
