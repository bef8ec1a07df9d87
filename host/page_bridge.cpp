/*
 * Carries calls from web pages to the command table and sends replies and events back. A script
 * message arrives on the main loop, is parked as a pending reply, checked, then dispatched on a
 * worker; the result returns through the main loop queue, where the parked reply is completed.
 * WebKit objects are thus touched on the main loop alone, and workers handle only JSON and ids.
 * Each window has an endpoint whose address serves as signal user data, so it stays in the list
 * after its view is gone.
 */
#include "host/page_bridge.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/bridge/call_message.hpp"
#include "core/common/log.hpp"
#include "host/bridge_scripts.hpp"

namespace ardelle::host {
namespace {

constexpr std::string_view kAppPrefix = "app://localhost/";
const char* const kAppPages[] = {"app://localhost/*", nullptr};

// Per thread, so commands running at once on several workers each see their own sender. Window ids
// start at 1, which leaves 0 to mean that no command is running.
thread_local std::uint64_t tCallingWindow = 0;

// A null `world` puts the script in the page's own script world, and a null `allow` injects it
// whatever the address. Injection at document start lets the bridge exist before the page's
// scripts run. The manager holds its own reference, hence the unref here.
void addScript(WebKitUserContentManager* ucm, const std::string& source, const char* world,
               const char* const* allow) {
  WebKitUserScript* script =
      world != nullptr
          ? webkit_user_script_new_for_world(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world,
                                             allow, nullptr)
          : webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  webkit_user_content_manager_add_script(ucm, script);
  webkit_user_script_unref(script);
}

// The bridge scripts always post JSON text. Anything else is refused without
// converting it: turning a JavaScript value into JSON here would walk it on the
// main thread, however deep a hostile page made it.
std::optional<std::string> messageText(JSCValue* value) {
  if (!jsc_value_is_string(value)) {
    return std::nullopt;
  }
  GCharPtr s(jsc_value_to_string(value));
  return s ? std::string(s.get()) : std::string();
}

}  // namespace

Json replyEnvelope(const Json& id, bool ok, const Json& value) {
  return Json{{"id", id}, {"ok", ok}, {"value", value}};
}

PageBridge::PageBridge(const bridge::CommandTable& table, MainLoopQueue& queue)
    : table_(table), queue_(queue), pool_(std::make_unique<bridge::WorkerPool>()) {}

PageBridge::~PageBridge() {
  // Join the workers first, while the members their jobs use still exist. The handlers are cut
  // next because they hold endpoint addresses that die with the list, and a view may outlive the
  // bridge.
  pool_.reset();
  for (auto& e : endpoints_) {
    if (e.view != nullptr) {
      g_signal_handlers_disconnect_by_data(e.view, &e);
      if (WebKitUserContentManager* ucm = webkit_web_view_get_user_content_manager(e.view)) {
        g_signal_handlers_disconnect_by_data(ucm, &e);
      }
    }
  }
}

WebKitWebView* PageBridge::buildView(
    WindowRole role, const std::function<WebKitWebView*(WebKitUserContentManager*)>& build) {
  auto ucm = adopt(webkit_user_content_manager_new());
  // Added before the view exists, since the signal needs its address now; `view` stays null until
  // `build` returns.
  Endpoint& endpoint = endpoints_.emplace_back(Endpoint{this, nextWindow_++, role, nullptr});
  const std::string signal = std::string("script-message-with-reply-received::") + kBridgeHandler;
  // Connected before the handler is registered, so no message can arrive without a listener.
  g_signal_connect(ucm.get(), signal.c_str(), G_CALLBACK(&PageBridge::onMessage), &endpoint);
  if (role == WindowRole::Main) {
    // In the main window the handler is visible only in the bridge's isolated world. Page code
    // reaches it through the relay, and both scripts are limited to app pages.
    webkit_user_content_manager_register_script_message_handler_with_reply(
        ucm.get(), kBridgeHandler, kBridgeWorld);
    addScript(ucm.get(), relayScript(), kBridgeWorld, kAppPages);
    addScript(ucm.get(), pageBridgeScriptViaRelay(), nullptr, kAppPages);
  } else {
    // Here the handler sits in the page's own world and the script is injected at any address,
    // with no relay between them.
    webkit_user_content_manager_register_script_message_handler_with_reply(ucm.get(),
                                                                           kBridgeHandler, nullptr);
    addScript(ucm.get(), pageBridgeScriptDirect(), nullptr, nullptr);
  }
  WebKitWebView* view = build(ucm.get());
  endpoint.view = view;
  g_signal_connect(view, "destroy", G_CALLBACK(&PageBridge::onViewDestroyed), &endpoint);
  return view;
}

bool PageBridge::serves(WebKitWebView* view) const {
  // Endpoints of closed windows hold a null view, so a null argument would otherwise match one of
  // them.
  if (view == nullptr) {
    return false;
  }
  for (const auto& e : endpoints_) {
    if (e.view == view) {
      return true;
    }
  }
  return false;
}

std::uint64_t PageBridge::windowId(WebKitWebView* view) const {
  for (const auto& e : endpoints_) {
    if (view != nullptr && e.view == view) {
      return e.id;
    }
  }
  return 0;
}

std::uint64_t PageBridge::callingWindow() { return tCallingWindow; }

void PageBridge::onViewDestroyed(GtkWidget* /*view*/, gpointer endpoint) {
  // Only the pointer is cleared: the endpoint must remain valid for the content manager's handler,
  // which may still fire.
  static_cast<Endpoint*>(endpoint)->view = nullptr;
}

gboolean PageBridge::onMessage(WebKitUserContentManager* /*ucm*/, JSCValue* value,
                               WebKitScriptMessageReply* reply, gpointer endpoint) {
  auto* e = static_cast<Endpoint*>(endpoint);
  e->bridge->handle(*e, value, reply);
  return TRUE;  // the reply is kept and answered later
}

void PageBridge::handle(Endpoint& endpoint, JSCValue* value, WebKitScriptMessageReply* reply) {
  // Replies are keyed by a host counter instead of the page's id, which the page could repeat.
  // Parking the reply before any check lets every exit below go through answer(); the context is
  // retained because the value answered later must be created in it.
  const std::uint64_t callId = nextCall_++;
  pending_.emplace(callId, PendingReply{{webkit_script_message_reply_ref(reply), {}},
                                        retain(jsc_value_get_context(value))});

  const auto text = messageText(value);
  if (!text) {
    answer(callId, replyEnvelope(nullptr, false, "bridge: a call must be JSON text"));
    return;
  }
  // Size and nesting are checked before anything walks the message.
  auto read = bridge::readCallMessage(*text);
  if (auto* refusal = std::get_if<bridge::CallRefusal>(&read)) {
    answer(callId, replyEnvelope(refusal->id, false, refusal->reason));
    return;
  }
  auto& call = std::get<bridge::CallMessage>(read);
  const Json id = call.id;
  const std::string cmd = call.cmd;
  Json args = std::move(call.args);

  // The origin comes from the endpoint's role and the view's address, never from the message, so a
  // page cannot choose it.
  bridge::Origin origin = bridge::Origin::EntWindow;
  if (endpoint.role == WindowRole::Main) {
    // The relay exists only in app pages, and the window never leaves them;
    // checking again here costs nothing.
    const char* uri = endpoint.view != nullptr ? webkit_web_view_get_uri(endpoint.view) : nullptr;
    if (uri == nullptr || !std::string_view(uri).starts_with(kAppPrefix)) {
      log::warn("[bridge] refused `" + cmd + "`: the main window is not on an app page");
      answer(callId, replyEnvelope(id, false, "command `" + cmd + "` is not allowed here"));
      return;
    }
    origin = bridge::Origin::MainWindow;
  }
  log::debug("[bridge] call `" + cmd + "`");

  // The job captures the window id by value and does not touch the endpoint, which belongs to the
  // main loop. Its result is posted back because answer() uses pending_ and WebKit objects.
  const bool queued =
      pool_->post([this, callId, id, origin, window = endpoint.id, cmd, args = std::move(args)] {
        tCallingWindow = window;
        bridge::Reply r = table_.dispatch(origin, cmd, args, sink_);
        tCallingWindow = 0;
        queue_.post([this, callId, envelope = replyEnvelope(id, r.ok, r.value)] {
          answer(callId, envelope);
        });
      });
  // A refused job will never run, so the page is answered here instead of being left waiting.
  if (!queued) {
    answer(callId, replyEnvelope(id, false, "command `" + cmd + "`: the program is closing"));
  }
}

void PageBridge::answer(std::uint64_t callId, const Json& envelope) {
  auto it = pending_.find(callId);
  if (it == pending_.end()) {
    return;
  }
  // Taken out of the map before replying, so a call is answered at most once; a second answer
  // finds no entry and does nothing.
  PendingReply p = std::move(it->second);
  pending_.erase(it);
  // The `replace` handler turns invalid UTF-8 into replacement characters; the default one would
  // throw and leave the page without its reply.
  const std::string text = envelope.dump(-1, ' ', false, Json::error_handler_t::replace);
  auto v = adopt(jsc_value_new_string(p.context.get(), text.c_str()));
  webkit_script_message_reply_return_value(p.reply.get(), v.get());
}

void PageBridge::Sink::emit(const std::string& event, const Json& payload) {
  PageBridge& b = owner_;
  // Posted to the same queue as the replies, so an event emitted by a command is queued ahead of
  // that command's reply.
  b.queue_.post([&b, event, payload] { b.broadcast(event, payload); });
}

void PageBridge::broadcast(const std::string& event, const Json& payload) {
  const std::string script = eventDeliveryScript(event, payload);
  for (const auto& e : endpoints_) {
    if (e.view == nullptr || e.role != WindowRole::Main) {
      continue;
    }
    // Evaluated in the bridge's world, where the relay runs. No callback is given, so a failed
    // delivery goes unreported.
    webkit_web_view_evaluate_javascript(e.view, script.c_str(), -1, kBridgeWorld, nullptr, nullptr,
                                        nullptr, nullptr);
  }
}

}  // namespace ardelle::host
