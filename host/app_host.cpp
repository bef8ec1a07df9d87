#include "host/app_host.hpp"

#include <glib/gstdio.h>

#include <exception>
#include <memory>
#include <stdexcept>
#include <string>

#include "core/app/settings.hpp"
#include "core/common/log.hpp"
#include "host/asset_table.hpp"
#include "host/main_window.hpp"
#include "host/page_policy.hpp"

namespace ardelle::host {
namespace {

std::string cacheDirectory() {
  GCharPtr dir(g_build_filename(g_get_user_cache_dir(), kAppId, nullptr));
  return dir.get();
}

// Cookies and local storage of the pages persist in the data directory, so an
// ENT portal's session and the page's settings survive a restart.
GObjectPtr<WebKitWebContext> makeContext() {
  const std::string data = dataDirectory();
  GCharPtr webData(g_build_filename(data.c_str(), "webdata", nullptr));
  const std::string cache = cacheDirectory();
  // Private to the user: the web data holds session cookies.
  g_mkdir_with_parents(webData.get(), 0700);
  g_mkdir_with_parents(cache.c_str(), 0700);
  auto manager = adopt(webkit_website_data_manager_new(
      "base-data-directory", webData.get(), "base-cache-directory", cache.c_str(), nullptr));
  GCharPtr cookies(g_build_filename(webData.get(), "cookies.sqlite", nullptr));
  webkit_cookie_manager_set_persistent_storage(
      webkit_website_data_manager_get_cookie_manager(manager.get()), cookies.get(),
      WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  auto context = adopt(webkit_web_context_new_with_website_data_manager(manager.get()));
  webkit_web_context_set_sandbox_enabled(context.get(), TRUE);
  // One single-page app from a local scheme: the memory cache buys nothing.
  webkit_web_context_set_cache_model(context.get(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  return context;
}

}  // namespace

std::string dataDirectory() {
  GCharPtr dir(g_build_filename(g_get_user_data_dir(), kAppId, nullptr));
  return dir.get();
}

AppHost::AppHost(HostOptions options, GtkApplication* app)
    : options_(options),
      app_(app),
      context_(makeContext()),
      accessibility_(context_.get()),
      scheme_(AssetTable::builtIn(), pagePolicy(app::appSettings()),
              [this](WebKitWebView* view) { return bridge_.serves(view); }),
      bridge_(table_, queue_),
      files_(table_, queue_, options_.automation,
             [this] { return mainWindow_ != nullptr ? GTK_WINDOW(mainWindow_) : nullptr; }) {
  bridge::registerCoreCommands(table_);
  scheme_.registerOn(context_.get());
  if (options_.automation) {
    webkit_web_context_set_automation_allowed(context_.get(), TRUE);
    g_signal_connect(context_.get(), "automation-started",
                     G_CALLBACK(&AppHost::onAutomationStarted), this);
  }
}

AppHost::~AppHost() { g_signal_handlers_disconnect_by_data(context_.get(), this); }

void AppHost::activate() {
  if (mainWindow_ == nullptr) {
    openMainWindow();
    return;
  }
  gtk_window_present(GTK_WINDOW(mainWindow_));
  log::info("[host] another launch: main window raised");
}

void AppHost::openMainWindow() {
  MainWindow w = createMainWindow(context_.get(), bridge_, options_.automation);
  mainWindow_ = w.window;
  mainView_ = w.view;
  g_signal_connect(w.view, "web-process-terminated", G_CALLBACK(&AppHost::onWebProcessTerminated),
                   this);
  track(w.window);
  gtk_widget_show_all(w.window);
  log::info("[host] main window open");
}

// The application runs while one of its windows is open.
void AppHost::track(GtkWidget* window) {
  gtk_window_set_application(GTK_WINDOW(window), app_);
  g_signal_connect(window, "destroy", G_CALLBACK(&AppHost::onWindowDestroyed), this);
}

void AppHost::onWindowDestroyed(GtkWidget* window, gpointer self) {
  auto* host = static_cast<AppHost*>(self);
  if (window == host->mainWindow_) {
    host->mainWindow_ = nullptr;
    host->mainView_ = nullptr;
  }
}

// A page whose web process died shows nothing and answers nothing: load it
// again at the same address, marked so that the page can tell the teacher.
gboolean AppHost::onWebProcessTerminated(WebKitWebView* view,
                                         WebKitWebProcessTerminationReason reason,
                                         gpointer /*self*/) {
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) {
    return FALSE;  // the program ended it on purpose
  }
  const std::string url = recoveryUrl(webkit_web_view_get_uri(view));
  log::warn(std::string(reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT
                            ? "[host] the page's web process went over its memory limit"
                            : "[host] the page's web process crashed") +
            "; reloading " + url);
  webkit_web_view_load_uri(view, url.c_str());
  return TRUE;
}

void AppHost::onAutomationStarted(WebKitWebContext* /*context*/, WebKitAutomationSession* session,
                                  gpointer self) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "Ardelle");
  webkit_application_info_set_version(info, 0, 1, 0);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(&AppHost::onCreateWebView), self);
}

WebKitWebView* AppHost::onCreateWebView(WebKitAutomationSession* /*session*/, gpointer self) {
  // The session drives the main window; it is reopened if it was closed.
  auto* host = static_cast<AppHost*>(self);
  if (host->mainView_ == nullptr) {
    host->openMainWindow();
  }
  gtk_window_present(GTK_WINDOW(host->mainWindow_));
  return host->mainView_;
}

namespace {

struct Application {
  HostOptions options;
  std::unique_ptr<AppHost> host;
  std::string startError;
};

// Runs in the first instance only: a later launch never builds a web context.
void onStartup(GApplication* app, gpointer data) {
  auto* state = static_cast<Application*>(data);
  try {
    state->host = std::make_unique<AppHost>(state->options, GTK_APPLICATION(app));
  } catch (const std::exception& e) {
    state->startError = e.what();
    g_application_quit(app);
  }
}

void onActivate(GApplication* /*app*/, gpointer data) {
  auto* state = static_cast<Application*>(data);
  if (state->host) {
    state->host->activate();
  }
}

}  // namespace

int runApplication(const HostOptions& options) {
  auto app = adopt(gtk_application_new(
      kAppId, options.automation ? G_APPLICATION_NON_UNIQUE : G_APPLICATION_DEFAULT_FLAGS));
  Application state{options, nullptr, {}};
  g_signal_connect(app.get(), "startup", G_CALLBACK(onStartup), &state);
  g_signal_connect(app.get(), "activate", G_CALLBACK(onActivate), &state);
  // The options were read by main(); GApplication parses nothing.
  const int status = g_application_run(G_APPLICATION(app.get()), 0, nullptr);
  if (!g_application_get_is_remote(G_APPLICATION(app.get()))) {
    log::info("[host] last window closed");
  }
  state.host.reset();  // its windows and web context go before the application
  if (!state.startError.empty()) {
    throw std::runtime_error(state.startError);
  }
  return status;
}

}  // namespace ardelle::host
