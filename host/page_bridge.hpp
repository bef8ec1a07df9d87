#pragma once
// The host half of the bridge: one script-message handler per window, every
// call checked and run through the command table on the worker pool, replies
// and events handed back on the main loop in the order they were produced.
#include <webkit2/webkit2.h>

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <unordered_map>

#include "core/bridge/command_table.hpp"
#include "core/bridge/worker_pool.hpp"
#include "host/glib_ptr.hpp"
#include "host/main_loop_queue.hpp"

namespace ardelle::host {

// Which window a view belongs to decides both how the bridge is injected and
// what the host accepts from it.
enum class WindowRole : std::uint8_t { Main, Ent };

class PageBridge {
 public:
  // `table` and `queue` must outlive the bridge.
  PageBridge(const bridge::CommandTable& table, MainLoopQueue& queue);
  // Joins the workers; calls still queued are answered into the void.
  ~PageBridge();

  PageBridge(const PageBridge&) = delete;
  PageBridge& operator=(const PageBridge&) = delete;

  // Creates a content manager carrying the bridge for `role`, lets `build`
  // make the view with it (plus whatever else the window needs), and serves
  // that view's messages from then on. Returns the view `build` returned.
  WebKitWebView* buildView(WindowRole role,
                           const std::function<WebKitWebView*(WebKitUserContentManager*)>& build);

  // Delivers to the main window's page; callable from any thread. The ENT
  // window's pages are remote and its script listens to nothing, so events,
  // which carry captured sessions and form steps, never reach them.
  [[nodiscard]] bridge::EventSink& events() { return sink_; }

  // Whether `view` is one of the windows this bridge serves.
  [[nodiscard]] bool serves(WebKitWebView* view) const;

  // The id of the window `view` belongs to (ids are never reused), 0 when the
  // bridge does not serve it.
  [[nodiscard]] std::uint64_t windowId(WebKitWebView* view) const;
  // On a worker running a command: the id of the window that sent it, so that
  // a command can tell a current window from one that was replaced. 0 elsewhere.
  static std::uint64_t callingWindow();

 private:
  struct Endpoint {
    PageBridge* bridge = nullptr;
    std::uint64_t id = 0;
    WindowRole role = WindowRole::Main;
    WebKitWebView* view = nullptr;  // null once the view is gone
  };
  struct ReplyUnref {
    void operator()(WebKitScriptMessageReply* r) const { webkit_script_message_reply_unref(r); }
  };
  struct PendingReply {
    std::unique_ptr<WebKitScriptMessageReply, ReplyUnref> reply;
    GObjectPtr<JSCContext> context;
  };
  class Sink final : public bridge::EventSink {
   public:
    explicit Sink(PageBridge& owner) : owner_(owner) {}
    void emit(const std::string& event, const Json& payload) override;

   private:
    PageBridge& owner_;
  };

  static gboolean onMessage(WebKitUserContentManager* ucm, JSCValue* value,
                            WebKitScriptMessageReply* reply, gpointer endpoint);
  static void onViewDestroyed(GtkWidget* view, gpointer endpoint);
  void handle(Endpoint& endpoint, JSCValue* value, WebKitScriptMessageReply* reply);
  void answer(std::uint64_t callId, const Json& envelope);
  void broadcast(const std::string& event, const Json& payload);

  const bridge::CommandTable& table_;
  MainLoopQueue& queue_;
  Sink sink_{*this};
  std::list<Endpoint> endpoints_;  // stable addresses: handed to GLib as user data
  std::unordered_map<std::uint64_t, PendingReply> pending_;  // main thread only
  std::uint64_t nextCall_ = 1;
  std::uint64_t nextWindow_ = 1;
  // Last, so it is destroyed first: its workers post into queue_ until joined.
  std::unique_ptr<bridge::WorkerPool> pool_;
};

// The reply envelope the page side unpacks: {id, ok, value}.
Json replyEnvelope(const Json& id, bool ok, const Json& value);

}  // namespace ardelle::host
