// The core's half of the command table: every command that does not need a
// window. The host adds its window commands on top; ardelle-cli serves these.
#include "core/app/app_commands.hpp"
#include "core/assistant/assistant_commands.hpp"
#include "core/bridge/command_table.hpp"
#include "core/data/data_commands.hpp"
#include "core/http/http_commands.hpp"
#include "core/pronote/pronote_commands.hpp"
#include "core/store/store_commands.hpp"

namespace ardelle::bridge {

void registerCoreCommands(CommandTable& table) {
  app::registerAppCommands(table);
  assistant::registerAssistantCommands(table);
  data::registerDataCommands(table);
  http::registerHttpCommands(table);
  pronote::registerPronoteCommands(table);
  store::registerStoreCommands(table);
  (void)table;
}

}  // namespace ardelle::bridge
