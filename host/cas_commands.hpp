#pragma once
// The ENT window's commands on the bridge: `open_cas_webview` for the main
// window's page, `show_cas_webview` and the five `cas_` reports for the ENT
// window's pages (the script injected there). The window work itself is done
// by a CasWindowHost; the commands check, log and emit.
#include <cstdint>
#include <optional>
#include <string>

#include "core/bridge/command_table.hpp"
#include "core/common/json.hpp"

namespace ardelle::host {

// What the commands ask of the window side. Called on the bridge's workers.
class CasWindowHost {
 public:
  virtual ~CasWindowHost() = default;
  // Replaces any ENT window by a new hidden one on `startUrl`.
  virtual void open(const std::string& startUrl, bool incognito, const std::string& script) = 0;
  virtual void show() = 0;
  // `window` (the bridge's id of the calling window) captured `result`: emit it
  // as its one "cas-auth-result" and close it, unless it already has a result
  // or is no longer the current ENT window.
  virtual void finish(std::uint64_t window, Json result) = 0;
  // Test hook (automation only): the ENT window's state, after running
  // `script` in its page (the value it returns or resolves to, as JSON) and/or
  // closing it as its title bar's close button does.
  virtual Json inspect(const std::optional<std::string>& script, bool close) = 0;
};

// The command the main window's page uses under --automation to look into the
// ENT window, which WebDriver cannot reach.
inline constexpr const char* kCasAutomationCommand = "automation_cas_window";

// Registers the seven ENT commands, plus the automation hook when `automation`.
// `callingWindow()` names the window whose call is being run (on the worker
// running it).
void registerCasCommands(bridge::CommandTable& table, CasWindowHost& host,
                         std::uint64_t (*callingWindow)(), bool automation);

}  // namespace ardelle::host
