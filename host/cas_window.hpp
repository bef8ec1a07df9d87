#pragma once
// The ENT window, `cas-login`: a second, hidden web view in which the teacher's
// ENT portal signs in. Its pages are remote; a script given by the main
// window's page runs at the start of each of its top-level documents and
// reports through the bridge (host/cas_commands.hpp). At most one exists; a new
// attempt replaces a leftover one.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "host/cas_attempts.hpp"
#include "host/cas_commands.hpp"
#include "host/main_loop_queue.hpp"
#include "host/page_bridge.hpp"

namespace ardelle::host {

inline constexpr const char* kCasLabel = "cas-login";
inline constexpr const char* kCasTitle = "Connexion Pronote";

class CasWindow final : public CasWindowHost {
 public:
  // All three must outlive the window object. The window uses `context`, so
  // the same web data store (cookies of earlier ENT logins) and the same
  // accessibility set-up as the main window.
  CasWindow(WebKitWebContext* context, PageBridge& bridge, MainLoopQueue& queue);
  // Closes the window, if any, without a result: the program is ending.
  ~CasWindow() override;

  CasWindow(const CasWindow&) = delete;
  CasWindow& operator=(const CasWindow&) = delete;

  // Window work is posted to the main loop; the command's reply is posted
  // after it, so the page hears "done" only once the work is done.
  void open(const std::string& startUrl, bool incognito, const std::string& script) override;
  void show() override;
  void finish(std::uint64_t window, Json result) override;
  Json inspect(const std::optional<std::string>& script, bool close) override;

 private:
  struct Destruction;
  void openOnMain(const std::string& startUrl, bool incognito, const std::string& script);
  void finishOnMain(std::uint64_t window, const Json& result);
  void showOnMain();
  void closeLeftover();
  static void onDestroyed(GtkWidget* window, gpointer destruction);
  static void freeDestruction(gpointer destruction, GClosure* closure);
  static void onViewClose(WebKitWebView* view, gpointer self);

  WebKitWebContext* context_;
  PageBridge& bridge_;
  MainLoopQueue& queue_;
  CasAttempts attempts_;
  // Main thread only.
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  bool shown_ = false;  // whether the current (or last) window was ever shown
  unsigned opened_ = 0;
  // Read by workers waiting on the main loop, after this object may be gone.
  std::shared_ptr<std::atomic<bool>> closing_ = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace ardelle::host
