#pragma once
// The bridge commands of the Pronote client: sign-ins, the session registry,
// address normalisation and instance discovery.
#include "core/bridge/command_table.hpp"

namespace ardelle::pronote {

void registerPronoteCommands(bridge::CommandTable& table);

}  // namespace ardelle::pronote
