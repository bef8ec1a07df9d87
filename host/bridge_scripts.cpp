#include "host/bridge_scripts.hpp"

#include "core/common/json.hpp"

namespace ardelle::host {
namespace {

// Shared by both page variants: pending promises by call id, listeners by
// event name. `send(text)` is supplied by the variant; `deliverReply(text)`
// and `deliverEvent(text)` take the JSON text the host produced.
constexpr const char* kPageCore = R"JS(
  if (window.ardelleBridge) return;
  const pending = new Map();
  const listeners = new Map();
  let nextId = 1;
  const deliverReply = (text) => {
    let m;
    try { m = JSON.parse(text); } catch (e) { return; }
    if (!m || typeof m !== 'object') return;
    const p = pending.get(m.id);
    if (!p) return;
    pending.delete(m.id);
    if (m.ok === true) p.resolve(m.value === undefined ? null : m.value);
    else p.reject(m.value === undefined ? 'bridge: the host gave no answer' : m.value);
  };
  const deliverEvent = (text) => {
    let m;
    try { m = JSON.parse(text); } catch (e) { return; }
    const set = m && listeners.get(m.event);
    if (!set) return;
    for (const handler of Array.from(set)) {
      try { handler({ event: m.event, payload: m.payload }); }
      catch (e) { console.error('[bridge] listener for ' + m.event + ' failed:', e); }
    }
  };
  const invoke = (cmd, args) => new Promise((resolve, reject) => {
    if (typeof cmd !== 'string') { reject('bridge: the command name must be a string'); return; }
    const id = nextId++;
    let text;
    try {
      text = JSON.stringify({ id, cmd, args: args === undefined ? {} : args });
    } catch (e) {
      reject('command `' + cmd + '`: arguments are not JSON (' + String(e && e.message || e) + ')');
      return;
    }
    pending.set(id, { resolve, reject });
    try { send(id, text); }
    catch (e) { pending.delete(id); reject('bridge: ' + String(e && e.message || e)); }
  });
  const listen = (event, handler) => {
    if (typeof event !== 'string' || typeof handler !== 'function') {
      return Promise.reject('bridge: listen needs an event name and a function');
    }
    let set = listeners.get(event);
    if (!set) { set = new Set(); listeners.set(event, set); }
    const entry = (e) => handler(e);
    set.add(entry);
    const unlisten = () => {
      const s = listeners.get(event);
      if (s) { s.delete(entry); if (s.size === 0) listeners.delete(event); }
      return Promise.resolve();
    };
    return Promise.resolve(unlisten);
  };
  Object.defineProperty(window, 'ardelleBridge', {
    value: Object.freeze({ invoke, listen }),
    writable: false, configurable: false, enumerable: false,
  });
)JS";

std::string wrap(const std::string& prelude, const std::string& after) {
  return "(() => {\n'use strict';\n" + prelude + kPageCore + after + "})();\n";
}

}  // namespace

const std::string& pageBridgeScriptViaRelay() {
  static const std::string kScript = wrap(
      R"JS(
  const send = (id, text) => {
    document.dispatchEvent(new CustomEvent('ardelle-bridge:request', { detail: text }));
  };
)JS",
      R"JS(
  document.addEventListener('ardelle-bridge:reply', (e) => {
    if (typeof e.detail === 'string') deliverReply(e.detail);
  });
  document.addEventListener('ardelle-bridge:event', (e) => {
    if (typeof e.detail === 'string') deliverEvent(e.detail);
  });
)JS");
  return kScript;
}

const std::string& relayScript() {
  // Every request is answered, whatever happens: a rejected post, a missing
  // handler or a reply that is not the host's envelope all become a rejection.
  static const std::string kScript = R"JS((() => {
'use strict';
const handlers = window.webkit && window.webkit.messageHandlers;
const handler = handlers && handlers.bridge;
const answer = (text) => {
  document.dispatchEvent(new CustomEvent('ardelle-bridge:reply', { detail: text }));
};
const fail = (id, message) => answer(JSON.stringify({ id, ok: false, value: message }));
document.addEventListener('ardelle-bridge:request', (e) => {
  if (typeof e.detail !== 'string') return;
  let id;
  try { id = JSON.parse(e.detail).id; } catch (err) { return; }
  if (!handler) { fail(id, 'bridge: the host is not reachable'); return; }
  let posted;
  try { posted = handler.postMessage(e.detail); }
  catch (err) { fail(id, 'bridge: ' + String(err && err.message || err)); return; }
  Promise.resolve(posted).then(
    (reply) => {
      if (typeof reply === 'string') answer(reply);
      else fail(id, 'bridge: the host gave no answer');
    },
    (err) => fail(id, String(err && err.message || err)));
});
Object.defineProperty(window, '__ardelleDeliverEvent', {
  value: (text) => document.dispatchEvent(new CustomEvent('ardelle-bridge:event', { detail: text })),
  writable: false, configurable: false,
});
})();
)JS";
  return kScript;
}

const std::string& pageBridgeScriptDirect() {
  static const std::string kScript = wrap(
      R"JS(
  const handlers = window.webkit && window.webkit.messageHandlers;
  const handler = handlers && handlers.bridge;
  const send = (id, text) => {
    if (!handler) throw new Error('the host is not reachable');
    Promise.resolve(handler.postMessage(text)).then(
      (reply) => deliverReply(typeof reply === 'string' ? reply
          : JSON.stringify({ id, ok: false, value: 'bridge: the host gave no answer' })),
      (err) => deliverReply(JSON.stringify({ id, ok: false, value: String(err && err.message || err) })));
  };
)JS",
      R"JS(
  Object.defineProperty(window, '__ardelleDeliverEvent', {
    value: deliverEvent, writable: false, configurable: false,
  });
)JS");
  return kScript;
}

std::string eventDeliveryScript(const std::string& event, const Json& payload) {
  // The envelope is sent as a JSON string literal (ASCII only), which is also a
  // valid JavaScript string literal.
  const Json envelope = {{"event", event}, {"payload", payload}};
  const Json text = envelope.dump(-1, ' ', true, Json::error_handler_t::replace);
  return "(window.__ardelleDeliverEvent && window.__ardelleDeliverEvent(" +
         text.dump(-1, ' ', true, Json::error_handler_t::replace) + "), undefined)";
}

}  // namespace ardelle::host
