// The floor the start-up benchmark compares the program against: one GTK 3
// window with one WebKitGTK 4.1 view showing an empty page, nothing else
// (sandbox on, like the program). It prints the same line as the program's
// start-up probe when the page's first script runs:
//   startup-probe first-script <CLOCK_MONOTONIC microseconds>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>

namespace {

void onProbe(WebKitUserContentManager* /*ucm*/, gpointer /*result*/, gpointer /*unused*/) {
  static bool reported = false;
  if (reported) {
    return;
  }
  reported = true;
  std::printf("startup-probe first-script %lld\n", static_cast<long long>(g_get_monotonic_time()));
  std::fflush(stdout);
}

}  // namespace

int main() {
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "bare_webview: cannot open a display\n");
    return 1;
  }
  WebKitWebContext* context = webkit_web_context_new();
  webkit_web_context_set_sandbox_enabled(context, TRUE);
  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  g_signal_connect(ucm, "script-message-received::startup", G_CALLBACK(onProbe), nullptr);
  webkit_user_content_manager_register_script_message_handler(ucm, "startup");
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                            "user-content-manager", ucm, nullptr));
  g_object_unref(ucm);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1024, 768);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_html(
      view,
      "<!doctype "
      "html><title>empty</title><script>window.webkit.messageHandlers.startup.postMessage(0);</"
      "script>",
      "about:blank");
  gtk_widget_show_all(window);
  gtk_main();
  g_object_unref(context);
  return 0;
}
