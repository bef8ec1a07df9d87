#pragma once
// The running program: web context, windows, asset scheme and bridge. The
// program ends when its last window closes.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

#include "core/bridge/command_table.hpp"
#include "host/accessibility_primer.hpp"
#include "host/app_scheme.hpp"
#include "host/glib_ptr.hpp"
#include "host/main_loop_queue.hpp"
#include "host/page_bridge.hpp"

namespace ardelle::host {

struct HostOptions {
  bool automation = false;  // let WebKitWebDriver drive the main window
};

class AppHost {
 public:
  explicit AppHost(HostOptions options);
  ~AppHost();

  AppHost(const AppHost&) = delete;
  AppHost& operator=(const AppHost&) = delete;

  // Opens the main window and runs the event loop until the last window closes.
  int run();

 private:
  void openMainWindow();
  void track(GtkWidget* window);
  static void onWindowDestroyed(GtkWidget* window, gpointer self);
  static void onAutomationStarted(WebKitWebContext* context, WebKitAutomationSession* session,
                                  gpointer self);
  static WebKitWebView* onCreateWebView(WebKitAutomationSession* session, gpointer self);

  HostOptions options_;
  bridge::CommandTable table_;
  MainLoopQueue queue_;
  GObjectPtr<WebKitWebContext> context_;
  AccessibilityPrimer accessibility_;  // before any web process starts
  AppScheme scheme_;
  PageBridge bridge_;  // after queue_ and table_: destroyed before them
  GtkWidget* mainWindow_ = nullptr;
  WebKitWebView* mainView_ = nullptr;
  int openWindows_ = 0;
};

// $XDG_DATA_HOME/com.ardelle.app (by default ~/.local/share/com.ardelle.app).
std::string dataDirectory();

}  // namespace ardelle::host
