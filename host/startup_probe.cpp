/*
 * Prints the monotonic time at which the first document starts running scripts, by injecting a
 * one-line script that posts a message back to this process.
 */
#include "host/startup_probe.hpp"

#include <cstdio>
#include <cstdlib>

namespace ardelle::host {
namespace {

constexpr const char* kProbeWorld = "ardelle-probe";

void onProbe(WebKitUserContentManager* /*ucm*/, gpointer /*result*/, gpointer /*unused*/) {
  static bool reported = false;  // the first document only
  if (reported) {
    return;
  }
  reported = true;
  std::printf("startup-probe first-script %lld\n", static_cast<long long>(g_get_monotonic_time()));
  std::fflush(stdout);
}

}  // namespace

bool startupProbeRequested() { return std::getenv("ARDELLE_STARTUP_PROBE") != nullptr; }

void addStartupProbe(WebKitUserContentManager* ucm) {
  g_signal_connect(ucm, "script-message-received::startup", G_CALLBACK(onProbe), nullptr);
  // Registered after the signal is connected, so no message can arrive unheard. The handler is
  // visible only in its own script world, so the script below must run in that same world.
  webkit_user_content_manager_register_script_message_handler_in_world(ucm, "startup", kProbeWorld);
  WebKitUserScript* script = webkit_user_script_new_for_world(
      "window.webkit.messageHandlers.startup.postMessage(0);", WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kProbeWorld, nullptr, nullptr);
  webkit_user_content_manager_add_script(ucm, script);
  webkit_user_script_unref(script);
}

}  // namespace ardelle::host
