#include "host/main_window.hpp"

#include <cstdlib>
#include <string>
#include <string_view>

#include "core/common/log.hpp"
#include "host/app_scheme.hpp"
#include "host/glib_ptr.hpp"
#include "host/startup_probe.hpp"

namespace ardelle::host {
namespace {

constexpr const char* kProgramName = "Ardelle";

bool isAppUri(const char* uri) {
  return uri != nullptr && std::string_view(uri).starts_with("app://localhost/");
}

bool isWebUri(const char* uri) {
  if (uri == nullptr) {
    return false;
  }
  const std::string_view u(uri);
  return u.starts_with("https://") || u.starts_with("http://");
}

// The main window only ever shows the app's own pages. A link the teacher
// clicks towards the web opens in the system browser instead.
gboolean onDecidePolicy(WebKitWebView* view, WebKitPolicyDecision* decision,
                        WebKitPolicyDecisionType type, gpointer /*unused*/) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;
  }
  auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && isAppUri(uri)) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  webkit_policy_decision_ignore(decision);
  if (isWebUri(uri) && webkit_navigation_action_is_user_gesture(action)) {
    GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
    GError* error = nullptr;
    if (!gtk_show_uri_on_window(GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr, uri,
                                GDK_CURRENT_TIME, &error)) {
      log::warn(std::string("[host] cannot open the link in a browser: ") +
                (error != nullptr ? error->message : "unknown error"));
      g_clear_error(&error);
    }
  } else {
    log::info("[host] blocked navigation away from the app");
  }
  return TRUE;
}

// The assistant's voice input needs the microphone; nothing else is granted,
// and only to the app's own pages.
gboolean onPermissionRequest(WebKitWebView* view, WebKitPermissionRequest* request,
                             gpointer /*unused*/) {
  if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request) && isAppUri(webkit_web_view_get_uri(view))) {
    auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
    if (webkit_user_media_permission_is_for_audio_device(media) &&
        !webkit_user_media_permission_is_for_video_device(media) &&
        !webkit_user_media_permission_is_for_display_device(media)) {
      webkit_permission_request_allow(request);
      return TRUE;
    }
  }
  webkit_permission_request_deny(request);
  return TRUE;
}

// window.close() from the page closes the window like the title-bar button.
void onViewClose(WebKitWebView* view, gpointer /*unused*/) {
  GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
  if (GTK_IS_WINDOW(top)) {
    gtk_widget_destroy(top);
  }
}

// The window carries the page's title ("Emploi du temps — Ardelle"): a screen reader says it
// when the window gains the focus, and a window list shows where the teacher is. Only the
// program's own pages load in this view; an empty title falls back to the program's name.
void onTitleChanged(WebKitWebView* view, GParamSpec* /*pspec*/, gpointer window) {
  const char* title = webkit_web_view_get_title(view);
  gtk_window_set_title(GTK_WINDOW(window),
                       title != nullptr && *title != '\0' ? title : kProgramName);
}

}  // namespace

std::string recoveryUrl(const char* current) {
  std::string entry = std::string(kEntryUrl) + "?" + kRecoveredParam;
  if (!isAppUri(current)) {
    return entry;
  }
  GError* error = nullptr;
  GUri* uri = g_uri_parse(current, G_URI_FLAGS_ENCODED, &error);
  if (uri == nullptr) {
    g_clear_error(&error);
    return entry;
  }
  std::string out = std::string("app://localhost") + g_uri_get_path(uri);
  const char* query = g_uri_get_query(uri);
  bool marked = false;
  std::string kept;
  if (query != nullptr) {
    for (std::string_view rest(query); !rest.empty();) {
      const size_t amp = rest.find('&');
      const std::string_view part = rest.substr(0, amp);
      marked = marked || part == kRecoveredParam;
      if (!part.empty()) {
        kept += kept.empty() ? "" : "&";
        kept += part;
      }
      rest = amp == std::string_view::npos ? std::string_view() : rest.substr(amp + 1);
    }
  }
  g_uri_unref(uri);
  if (!marked) {
    kept += kept.empty() ? "" : "&";
    kept += kRecoveredParam;
  }
  return out + "?" + kept;
}

MainWindow createMainWindow(WebKitWebContext* context, PageBridge& bridge, bool automation) {
  MainWindow w;
  w.view = bridge.buildView(WindowRole::Main, [&](WebKitUserContentManager* ucm) {
    if (startupProbeRequested()) {
      addStartupProbe(ucm);
    }
    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_user_agent(settings, kUserAgent);
    webkit_settings_set_enable_media_stream(settings, TRUE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_enable_write_console_messages_to_stdout(settings,
                                                                log::enabled(log::Level::Debug));
    if (std::getenv("ARDELLE_MOCK_CAPTURE_DEVICES") != nullptr) {
      // A mock microphone for end-to-end tests on machines without one.
      webkit_settings_set_enable_mock_capture_devices(settings, TRUE);
    }
    WebKitWebsitePolicies* policies =
        webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr);
    auto* view = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings", settings,
                     "user-content-manager", ucm, "website-policies", policies,
                     "is-controlled-by-automation", automation ? TRUE : FALSE, nullptr));
    g_object_unref(settings);
    g_object_unref(policies);
    return view;
  });

  g_signal_connect(w.view, "decide-policy", G_CALLBACK(onDecidePolicy), nullptr);
  g_signal_connect(w.view, "permission-request", G_CALLBACK(onPermissionRequest), nullptr);
  g_signal_connect(w.view, "close", G_CALLBACK(onViewClose), nullptr);

  w.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_widget_set_name(w.window, kMainLabel);
  gtk_window_set_role(GTK_WINDOW(w.window), kMainLabel);
  gtk_window_set_title(GTK_WINDOW(w.window), kProgramName);
  g_signal_connect(w.view, "notify::title", G_CALLBACK(onTitleChanged), w.window);
  gtk_window_set_default_size(GTK_WINDOW(w.window), 1024, 768);
  // The minimum applies to the content, like the default size.
  gtk_widget_set_size_request(GTK_WIDGET(w.view), 400, 600);
  gtk_container_add(GTK_CONTAINER(w.window), GTK_WIDGET(w.view));
  webkit_web_view_load_uri(w.view, kEntryUrl);
  return w;
}

}  // namespace ardelle::host
