#pragma once
#include "core/bridge/command_table.hpp"

namespace ardelle::app {

// `app_settings`, `secret_protect`, `secret_reveal`, `vault_seal`, `vault_open`.
void registerAppCommands(bridge::CommandTable& table);

}  // namespace ardelle::app
