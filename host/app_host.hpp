#pragma once
// The running program: web context, windows, asset scheme and bridge, inside
// the desktop application `com.ardelle.app`. The program ends when its last
// window closes.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

#include "core/bridge/command_table.hpp"
#include "host/accessibility_primer.hpp"
#include "host/app_scheme.hpp"
#include "host/file_save_command.hpp"
#include "host/glib_ptr.hpp"
#include "host/main_loop_queue.hpp"
#include "host/page_bridge.hpp"

namespace ardelle::host {

struct HostOptions {
  bool automation = false;  // let WebKitWebDriver drive the main window
};

inline constexpr const char* kAppId = "com.ardelle.app";

class AppHost {
 public:
  // `app` keeps running while one of the host's windows is open.
  AppHost(HostOptions options, GtkApplication* app);
  ~AppHost();

  AppHost(const AppHost&) = delete;
  AppHost& operator=(const AppHost&) = delete;

  // A launch of the program: opens the main window, or raises it when it is
  // already open (a second launch lands here instead of starting a second
  // process over the same store files).
  void activate();

 private:
  void openMainWindow();
  void track(GtkWidget* window);
  static void onWindowDestroyed(GtkWidget* window, gpointer self);
  static gboolean onWebProcessTerminated(WebKitWebView* view,
                                         WebKitWebProcessTerminationReason reason, gpointer self);
  static void onAutomationStarted(WebKitWebContext* context, WebKitAutomationSession* session,
                                  gpointer self);
  static WebKitWebView* onCreateWebView(WebKitAutomationSession* session, gpointer self);

  HostOptions options_;
  GtkApplication* app_;  // not owned: it outlives the host
  bridge::CommandTable table_;
  MainLoopQueue queue_;
  GObjectPtr<WebKitWebContext> context_;
  AccessibilityPrimer accessibility_;  // before any web process starts
  AppScheme scheme_;
  PageBridge bridge_;      // after queue_ and table_: destroyed before them
  FileSaveCommand files_;  // after bridge_: its dialogs close before the workers are joined
  GtkWidget* mainWindow_ = nullptr;
  WebKitWebView* mainView_ = nullptr;
};

// Runs the program as the desktop application: the first launch becomes the
// running instance; a later one asks it to raise its window and returns 0.
// Under automation every run is its own instance, so that a WebDriver session
// never drives a teacher's running program. Without a session bus the program
// runs alone, as a plain process. Returns the exit status.
int runApplication(const HostOptions& options);

// $XDG_DATA_HOME/com.ardelle.app (by default ~/.local/share/com.ardelle.app).
std::string dataDirectory();

}  // namespace ardelle::host
