/*
 * Runs the ENT sign-in window and turns its life into at most one `cas-auth-result` event. open(),
 * show(), finish() and inspect() post their work to the main loop, where the window is touched.
 * Each window opened begins an attempt with its own latch: finishOnMain() settles it with the
 * page's result, onDestroyed() with a cancellation, and the first to come wins. inspect() alone
 * blocks its caller until the main loop has filled in an answer.
 */
#include "host/cas_window.hpp"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <utility>

#include "core/common/errors.hpp"
#include "core/common/log.hpp"
#include "host/glib_ptr.hpp"
#include "host/main_window.hpp"

namespace ardelle::host {

// What the window's destruction handler needs; freed with the handler.
struct CasWindow::Destruction {
  CasWindow* owner = nullptr;
  std::uint64_t window = 0;
  // The window's own latch, so its destruction settles its own attempt, whichever one is current
  // by then.
  std::shared_ptr<ResultLatch> latch;
};

void CasWindow::freeDestruction(gpointer destruction, GClosure* /*closure*/) {
  // Handed to GLib by openOnMain(); owned from here on.
  std::unique_ptr<Destruction>(static_cast<Destruction*>(destruction));
}

namespace {

// One look into the ENT window, filled on the main loop, awaited on a worker.
struct Inspection {
  std::mutex mutex;
  std::condition_variable done;
  bool finished = false;
  Json state;
  std::string error;

  // Locks `mutex` itself, so the caller must not hold it. Setting the flag under the lock also
  // means a waiter that has just read false cannot miss the wake-up.
  void complete() {
    {
      std::lock_guard lock(mutex);
      finished = true;
    }
    done.notify_all();
  }
};

// GLib hands a callback one raw pointer. This box carries a shared reference through it, so a
// script that ends after the worker gave up still writes to a live Inspection.
struct ScriptCall {
  std::shared_ptr<Inspection> inspection;
};

void onScriptDone(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<ScriptCall> call(static_cast<ScriptCall*>(data));
  GError* raw = nullptr;
  JSCValue* value =
      webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &raw);
  GErrorPtr error(raw);
  auto v = adopt(value);
  Inspection& in = *call->inspection;
  {
    std::lock_guard lock(in.mutex);
    if (error) {
      in.error = std::string("the ENT window's script failed: ") + error->message;
    } else if (v && !jsc_value_is_undefined(v.get())) {
      GCharPtr json(jsc_value_to_json(v.get(), 0));
      try {
        in.state["value"] = json ? Json::parse(json.get()) : Json();
      } catch (const Json::exception&) {
        in.error = "the ENT window's script returned a value that is not JSON";
      }
    }
  }
  in.complete();
}

constexpr auto kInspectionLimit = std::chrono::seconds(30);

}  // namespace

CasWindow::CasWindow(WebKitWebContext* context, PageBridge& bridge, MainLoopQueue& queue)
    : context_(context), bridge_(bridge), queue_(queue) {}

CasWindow::~CasWindow() {
  closing_->store(true);
  // Withheld before the window is destroyed below: that runs onDestroyed() at once, which would
  // otherwise report a cancellation.
  if (auto latch = attempts_.latchOf(attempts_.current())) {
    latch->withhold();
  }
  if (window_ != nullptr) {
    gtk_widget_destroy(window_);
  }
}

void CasWindow::open(const std::string& startUrl, bool incognito, const std::string& script) {
  // The strings are captured by copy, because the caller's references may be gone when the task
  // runs.
  queue_.post([this, startUrl, incognito, script] { openOnMain(startUrl, incognito, script); });
}

void CasWindow::show() {
  queue_.post([this] { showOnMain(); });
}

void CasWindow::finish(std::uint64_t window, Json result) {
  queue_.post([this, window, result = std::move(result)] { finishOnMain(window, result); });
}

// The old window must be gone before the new one takes the label, and its
// destruction must not end the new attempt: its result is withheld first.
void CasWindow::closeLeftover() {
  if (window_ == nullptr) {
    return;
  }
  log::info("[CAS] Closing leftover cas-login window");
  if (auto latch = attempts_.latchOf(attempts_.current())) {
    latch->withhold();
  }
  gtk_widget_destroy(window_);  // runs onDestroyed, which forgets it
}

void CasWindow::openOnMain(const std::string& startUrl, bool incognito, const std::string& script) {
  closeLeftover();
  WebKitWebView* view = bridge_.buildView(WindowRole::Ent, [&](WebKitUserContentManager* ucm) {
    // After the bridge's own script, so the page's script finds the bridge.
    WebKitUserScript* injected =
        webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(ucm, injected);
    webkit_user_script_unref(injected);
    // Released when this function returns; the view holds its own reference by then. The settings
    // and the manager are handed over as the view is constructed, so they are in force before its
    // first load.
    auto settings = adopt(webkit_settings_new());
    webkit_settings_set_user_agent(settings.get(), kUserAgent);
    webkit_settings_set_enable_write_console_messages_to_stdout(settings.get(),
                                                                log::enabled(log::Level::Debug));
    // A private window keeps the shared context (the app scheme, the
    // accessibility set-up) but starts with empty cookies and storage, and
    // forgets them with the window.
    return WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "settings",
                                        settings.get(), "user-content-manager", ucm, "is-ephemeral",
                                        incognito ? TRUE : FALSE, nullptr));
  });
  if (view == nullptr) {
    log::error("[CAS] WebView build FAILED: the web view could not be created");
    return;
  }
  const std::uint64_t id = bridge_.windowId(view);
  auto destruction = std::make_unique<Destruction>();
  destruction->owner = this;
  destruction->window = id;
  // Begun before the window exists, so the destroy handler connected below has a latch from the
  // start.
  destruction->latch = attempts_.begin(id);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_widget_set_name(window, kCasLabel);
  gtk_window_set_role(GTK_WINDOW(window), kCasLabel);
  gtk_window_set_title(GTK_WINDOW(window), kCasTitle);
  gtk_window_set_default_size(GTK_WINDOW(window), 500, 700);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  gtk_widget_show(GTK_WIDGET(view));  // the window itself stays hidden
  // Ownership of `destruction` passes to the signal closure. GLib calls freeDestruction() when it
  // drops the closure, so the data stays valid throughout onDestroyed().
  g_signal_connect_data(window, "destroy", G_CALLBACK(&CasWindow::onDestroyed),
                        destruction.release(), &freeDestruction, G_CONNECT_DEFAULT);
  g_signal_connect(view, "close", G_CALLBACK(&CasWindow::onViewClose), this);
  window_ = window;
  view_ = view;
  shown_ = false;
  // Counts windows really created: a failed build followed by a successful one adds 1, not 2.
  ++opened_;
  // Loading comes last, so the attempt and both handlers are in place before the page can report a
  // result or close itself.
  webkit_web_view_load_uri(view, startUrl.c_str());
  log::info("[CAS] WebView window created successfully (hidden)");
}

void CasWindow::showOnMain() {
  if (window_ == nullptr) {
    log::warn("[CAS] show_cas_webview: no window found with label 'cas-login'");
    return;
  }
  gtk_window_present(GTK_WINDOW(window_));
  // The keyboard (and a screen reader) lands in the page, not on the frame.
  gtk_widget_grab_focus(GTK_WIDGET(view_));
  shown_ = true;
  log::info("[CAS] WebView shown and focused");
}

void CasWindow::finishOnMain(std::uint64_t window, const Json& result) {
  auto latch = attempts_.latchOf(window);
  if (!latch) {
    log::info("[CAS] a capture from a window that is no longer current was ignored");
    return;
  }
  // Settled before the window is destroyed: onDestroyed() then finds the latch already used and
  // adds no cancellation after the real result.
  if (!latch->settle([&] { bridge_.events().emit("cas-auth-result", result); })) {
    return;  // this window already gave its result
  }
  if (window_ != nullptr) {
    gtk_widget_destroy(window_);
  }
}

// Runs inside gtk_widget_destroy(), so window_ is already null when that call returns. The
// cancellation goes out only if the latch was neither settled nor withheld, as when the teacher
// closes the window before signing in.
void CasWindow::onDestroyed(GtkWidget* window, gpointer destruction) {
  auto* d = static_cast<Destruction*>(destruction);
  CasWindow& self = *d->owner;
  d->latch->settle([&] { self.bridge_.events().emit("cas-auth-result", casCancelledResult()); });
  self.attempts_.end(d->window);
  if (self.window_ == window) {
    self.window_ = nullptr;
    self.view_ = nullptr;
  }
}

// window.close() from an ENT page ends the window like its close button.
void CasWindow::onViewClose(WebKitWebView* view, gpointer self) {
  auto* owner = static_cast<CasWindow*>(self);
  if (owner->view_ == view && owner->window_ != nullptr) {
    gtk_widget_destroy(owner->window_);
  }
}

// Must be called on a worker: on the main loop's thread it would wait for a task that only that
// thread can run, and throw once the limit has passed.
Json CasWindow::inspect(const std::optional<std::string>& script, bool close) {
  auto inspection = std::make_shared<Inspection>();
  auto closing = closing_;
  queue_.post([this, inspection, script, close] {
    Json state = Json::object();
    // Taken before the close below, so a call that closes an open window still answers `open`
    // true.
    state["open"] = window_ != nullptr;
    state["visible"] = window_ != nullptr && gtk_widget_get_visible(window_) == TRUE;
    state["shown"] = shown_;
    state["opened"] = opened_;
    const char* uri = view_ != nullptr ? webkit_web_view_get_uri(view_) : nullptr;
    state["url"] = uri != nullptr ? Json(uri) : Json();
    // Written without the lock: the worker reads `state` only after seeing `finished`, which
    // complete() sets later under the mutex.
    inspection->state = state;
    if (close && window_ != nullptr) {
      gtk_window_close(GTK_WINDOW(window_));  // as the title bar's button does
    }
    if (!script || view_ == nullptr) {
      inspection->complete();
      return;
    }
    // The script runs as the body of an async function: its answer is what it returns, and a
    // returned promise is awaited before onScriptDone() is called.
    webkit_web_view_call_async_javascript_function(
        view_, script->c_str(), -1, nullptr, nullptr, nullptr, nullptr, &onScriptDone,
        std::make_unique<ScriptCall>(ScriptCall{inspection}).release());
  });
  std::unique_lock lock(inspection->mutex);
  const auto deadline = std::chrono::steady_clock::now() + kInspectionLimit;
  while (!inspection->finished) {
    if (closing->load() || std::chrono::steady_clock::now() > deadline) {
      throw PlainTextError("the ENT window did not answer");
    }
    // The destructor sets `closing` without signalling this condition, so the wait is cut into
    // slices of 100 ms to notice it. An unanswered call goes through about 300 of them before the
    // 30 s limit.
    inspection->done.wait_for(lock, std::chrono::milliseconds(100));
  }
  if (!inspection->error.empty()) {
    throw PlainTextError(inspection->error);
  }
  return inspection->state;
}

}  // namespace ardelle::host
