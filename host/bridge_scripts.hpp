#pragma once
// The page half of the bridge, injected at the start of every document the
// host serves, before the document's own scripts.
//
// Main window: the script-message handler lives in the isolated world
// kBridgeWorld, where only the relay runs; the page's `window.ardelleBridge`
// talks to the relay through DOM events carrying JSON text. Both scripts are
// injected only into app://localhost/ top-level documents, so an iframe or a
// foreign page never sees a way to the handler.
//
// ENT window: its remote pages need the bridge themselves, so the bridge
// posts straight to a handler in the page's own world; the host accepts only
// the ENT commands from there.
#include <string>

#include "core/common/json.hpp"

namespace ardelle::host {

inline constexpr const char* kBridgeWorld = "ardelle";
inline constexpr const char* kBridgeHandler = "bridge";

// `window.ardelleBridge` for the main window (talks to the relay).
const std::string& pageBridgeScriptViaRelay();
// The relay, run in kBridgeWorld.
const std::string& relayScript();
// `window.ardelleBridge` for the ENT window (talks to the handler directly).
const std::string& pageBridgeScriptDirect();

// A script that hands one event (name + JSON payload) to the page's listeners;
// evaluated in kBridgeWorld of the main window (the ENT window's remote pages
// are given no event).
std::string eventDeliveryScript(const std::string& event, const Json& payload);

}  // namespace ardelle::host
