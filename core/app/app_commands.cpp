#include "core/app/app_commands.hpp"

#include "core/app/settings.hpp"

namespace ardelle::app {

using bridge::access::kCore;

void registerAppCommands(bridge::CommandTable& table) {
  table.add({"app_settings",
             {},
             [](const Json&, const bridge::CallContext&) { return toJson(appSettings()); },
             kCore});
}

}  // namespace ardelle::app
