// The page half of the bridge, run in a real JavaScriptCore context with a
// minimal stand-in for the DOM events it uses and for the host's handler.
#include "host/bridge_scripts.hpp"

#include <gtest/gtest.h>
#include <jsc/jsc.h>

#include <string>

namespace ardelle::host {
namespace {

// One shared EventTarget plays `document` (both worlds share the DOM); the
// fake handler answers each post with whatever `hostReply(text)` returns.
constexpr const char* kDom = R"JS(
var window = globalThis;
class CustomEvent { constructor(type, init) { this.type = type; this.detail = init ? init.detail : null; } }
var document = {
  l: {},
  addEventListener(t, f) { (this.l[t] = this.l[t] || []).push(f); },
  dispatchEvent(e) { for (const f of (this.l[e.type] || [])) f(e); return true; },
};
var posted = [];
var hostReply = (text) => { const m = JSON.parse(text); return JSON.stringify({ id: m.id, ok: true, value: m.args }); };
window.webkit = { messageHandlers: { bridge: { postMessage(text) {
  posted.push(text);
  return new Promise((resolve, reject) => { const r = hostReply(text); r instanceof Error ? reject(r) : resolve(r); });
} } } };
var out = [];
var settle = (p) => p.then((v) => out.push(['ok', v]), (e) => out.push(['err', e]));
)JS";

class BridgeScripts : public ::testing::Test {
 protected:
  void SetUp() override {
    ctx_ = jsc_context_new();
    run(kDom);
    run(relayScript());
    run(pageBridgeScriptViaRelay());
  }
  void TearDown() override { g_object_unref(ctx_); }

  std::string run(const std::string& js) {
    JSCValue* v = jsc_context_evaluate(ctx_, js.c_str(), -1);
    JSCException* ex = jsc_context_get_exception(ctx_);
    EXPECT_EQ(ex, nullptr) << (ex ? jsc_exception_get_message(ex) : "");
    jsc_context_clear_exception(ctx_);
    gchar* s = jsc_value_to_json(v, 0);
    std::string out = s ? s : "undefined";
    g_free(s);
    g_object_unref(v);
    return out;
  }

  JSCContext* ctx_ = nullptr;
};

TEST_F(BridgeScripts, CallsResolveOrRejectWithExactlyWhatTheHostSent) {
  run(R"JS(
    settle(window.ardelleBridge.invoke('echo', { a: [1, 'é'] }));
    hostReply = (text) => JSON.stringify({ id: JSON.parse(text).id, ok: false, value: { kind: 'SessionExpiredError', message: 'm' } });
    settle(window.ardelleBridge.invoke('obj', {}));
    hostReply = (text) => JSON.stringify({ id: JSON.parse(text).id, ok: false, value: 'plain text' });
    settle(window.ardelleBridge.invoke('str'));
  )JS");
  EXPECT_EQ(
      run("JSON.stringify(out)"),
      R"("[[\"ok\",{\"a\":[1,\"é\"]}],[\"err\",{\"kind\":\"SessionExpiredError\",\"message\":\"m\"}],[\"err\",\"plain text\"]]")");
  // Absent arguments travel as an empty object.
  EXPECT_EQ(run("JSON.parse(posted[2]).args"), "{}");
}

TEST_F(BridgeScripts, EveryCallIsAnsweredWhateverGoesWrong) {
  run(R"JS(
    hostReply = () => undefined;  // a reply dropped by the host
    settle(window.ardelleBridge.invoke('a', {}));
    hostReply = () => new Error('handler gone');
    settle(window.ardelleBridge.invoke('b', {}));
    const cyclic = {}; cyclic.self = cyclic;
    settle(window.ardelleBridge.invoke('c', cyclic));
    settle(window.ardelleBridge.invoke(42, {}));
  )JS");
  EXPECT_EQ(run("out.length"), "4");
  EXPECT_EQ(run("out.every(([k, v]) => k === 'err' && typeof v === 'string')"), "true");
  // Settled in whatever order the failures surface; each one exactly once.
  EXPECT_EQ(run("out.filter(([, v]) => v === 'handler gone').length"), "1");
  EXPECT_EQ(run("posted.length"), "2");  // nothing unsendable reached the host
}

TEST_F(BridgeScripts, EventsReachListenersUntilTheyUnlisten) {
  run(R"JS(
    var got = [];
    var stop;
    window.ardelleBridge.listen('cas-auth-result', (e) => got.push(e.payload)).then((u) => { stop = u; });
    window.ardelleBridge.listen('other', () => got.push('wrong'));
  )JS");
  const Json payload = {
      {"html", "</script><b>\"é\"\u2028"}, {"ticket", nullptr}, {"error", nullptr}};
  const std::string script = eventDeliveryScript("cas-auth-result", payload);
  EXPECT_EQ(script.find_first_of("\n\r"), std::string::npos);
  for (unsigned char c : script) {
    ASSERT_LT(c, 0x80) << "the delivery script stays ASCII";
  }
  run(script);
  EXPECT_EQ(run("JSON.stringify(got)"), Json(Json::array({payload}).dump()).dump());
  run("stop();");
  run(script);
  EXPECT_EQ(run("got.length"), "1");
}

TEST_F(BridgeScripts, BridgeIsInstalledOnceAndCannotBeReplaced) {
  run(pageBridgeScriptViaRelay());  // a second injection changes nothing
  EXPECT_EQ(run("(() => { const b = window.ardelleBridge; try { window.ardelleBridge = null; } "
                "catch (e) {} "
                "return window.ardelleBridge === b && Object.isFrozen(b); })()"),
            "true");
}

}  // namespace
}  // namespace ardelle::host
