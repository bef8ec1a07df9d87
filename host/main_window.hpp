#pragma once
// The main window: the app page of the front end in one web view.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

#include "host/page_bridge.hpp"

namespace ardelle::host {

inline constexpr const char* kMainLabel = "main";
inline constexpr const char* kUserAgent =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/131.0.0.0 Safari/537.36";

struct MainWindow {
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
};

// Builds the window (not yet shown) and starts loading the entry page.
// `automation`: the view is the one a WebDriver session drives.
MainWindow createMainWindow(WebKitWebContext* context, PageBridge& bridge, bool automation);

// The address the main window loads again after its web process died: the
// same app page with the query parameter `recovered=web-process` added (once),
// which the page reads to tell the teacher; the entry page when `current` is
// not an app page. The fragment is dropped.
inline constexpr const char* kRecoveredParam = "recovered=web-process";
std::string recoveryUrl(const char* current);

}  // namespace ardelle::host
