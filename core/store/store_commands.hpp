#pragma once
#include "core/bridge/command_table.hpp"

namespace ardelle::store {

// store_load, store_get, store_set, store_delete, store_save, store_has,
// store_keys, store_values, store_entries, store_length, store_clear,
// store_reset, store_reload.
void registerStoreCommands(bridge::CommandTable& table);

}  // namespace ardelle::store
