#pragma once
// The commands for people: `timetable`, `grades` and `sign-in`. They drive
// the core's own command table (the page's `auth_*`, `data_*`, `store_*`
// commands) and print files other programs read: iCalendar, CSV.
#include <string>
#include <string_view>
#include <vector>

#include "cli/terminal.hpp"
#include "core/bridge/command_table.hpp"

namespace ardelle::cli {

bool isPlainCommand(std::string_view name);

// `args` starts with the command's name. Returns the exit status: 0 done,
// 1 failed (the reason on console.err), 2 bad usage.
int runPlainCommand(const std::vector<std::string>& args, const bridge::CommandTable& table,
                    Console& console);

}  // namespace ardelle::cli
