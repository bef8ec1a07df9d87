// The instance over real loopback HTTP, driven by a small independent client.
#include <gtest/gtest.h>

#include <regex>
#include <thread>

#include "sim/faults.hpp"
#include "sim/server.hpp"
#include "sim/testing/running_server.hpp"
#include "sim/testing/wire_client.hpp"

namespace pronote_sim {
namespace {

using testing::HttpResult;
using testing::Running;
using testing::WireClient;

// The demo accounts plus two with a security step. The second is a copy of the first, so it shares
// the password, but its CAS login is emptied so that claire.pin leads to one account only. Both
// are appended, which keeps the demo account at accounts[0], where other tests change it.
Fixture baseFixture() {
  Fixture f = Fixture::demo();
  Account pin;
  pin.id = "2002P";
  pin.username = "pin.user";
  pin.password = "Secret-42";
  pin.displayName = "Mme PIN Claire";
  pin.security = SecurityMode::Pin;
  pin.pin = "1234";
  pin.casLogin = "claire.pin";
  pin.casPassword = "ent-pass";
  f.accounts.push_back(pin);
  Account soft = pin;
  soft.id = "2003P";
  soft.username = "soft.user";
  soft.security = SecurityMode::Notify;
  soft.casLogin.clear();
  f.accounts.push_back(soft);
  return f;
}

// Page, channel, sign-in and user parameters, as every sign-in starts.
Json signInToUser(WireClient& c, const std::string& user, const std::string& password,
                  Json extra = Json::object()) {
  c.readPage(c.load("/pronote/professeur.html?fd=1&login=true").body);
  c.openChannel();
  Json auth = c.signIn(user, password, std::move(extra));
  // No cle means the sign-in was refused. The answer is returned as it stands so that callers can
  // check its Acces, and the user parameters are not requested.
  if (!auth.contains("cle")) {
    return auth;
  }
  return c.data("ParametresUtilisateur", Json::object());
}

// Three versions, with the two switches tried off, each alone, and both together. A new server per
// case keeps the request log to that case's own calls.
TEST(SimServer, SignsInWithEveryVersionVariant) {
  struct Case {
    const char* version;
    bool skipEncryption;
    bool skipCompression;
  };
  for (const Case& v : {Case{"2023.0.0", false, false}, Case{"2024.3.9", false, false},
                        Case{"2024.3.9", true, false}, Case{"2025.1.3", false, true},
                        Case{"2025.1.3", true, true}, Case{"2025.1.3", false, false}}) {
    SCOPED_TRACE(v.version + std::string(v.skipEncryption ? " no-enc" : "") +
                 (v.skipCompression ? " no-comp" : ""));
    Fixture f = baseFixture();
    f.version = Version::parse(v.version);
    f.switches = {v.skipEncryption, v.skipCompression};
    Running r(f);
    WireClient c(r.port);
    c.readPage(c.load("/pronote/professeur.html?fd=1&login=true").body);
    // The client learns the switches from the page it has just read, so they must match the
    // fixture before the channel opens.
    EXPECT_EQ(c.switches.skipEncryption, v.skipEncryption);
    EXPECT_EQ(c.switches.skipCompression, v.skipCompression);
    Json params = c.openChannel();
    EXPECT_EQ(params["General"]["versionPN"], v.version);
    EXPECT_EQ(params["General"]["ListePeriodes"].size(), 3u);
    EXPECT_EQ(params["General"]["PremierLundi"]["_T"], 7);
    Json auth = c.signIn("demo", "demo");
    ASSERT_TRUE(auth.contains("cle")) << auth.dump();
    Json user = c.data("ParametresUtilisateur", Json::object());
    EXPECT_EQ(user["ressource"]["L"], "M. MARTIN Julien");
    // Only accepted calls are listed, so this checks the order of the sign-in and also that none
    // of its four steps was refused.
    EXPECT_EQ(r.server.functionNames(),
              (std::vector<std::string>{"FonctionParametres", "Identification", "Authentification",
                                        "ParametresUtilisateur"}));
    std::vector<long> orders;
    for (const auto& req : r.server.requests()) {
      // Page loads are logged as well, with no function and order -1. They are skipped so that the
      // list holds the numbered calls alone.
      if (!req.function.empty()) {
        orders.push_back(req.order);
      }
    }
    // The client's calls carry odd numbers: four calls give 1, 3, 5 and 7.
    EXPECT_EQ(orders, (std::vector<long>{1, 3, 5, 7}));
  }
}

// Uses get(), which hands back the redirect itself. The 302 leads to the very same address, so the
// second visit differs from the first only by the cookie.
TEST(SimServer, PageLoadSetsACookieThroughARedirectAndChecksItComesBack) {
  Running r(baseFixture());
  WireClient c(r.port);
  HttpResult first = c.get("/pronote/professeur.html?fd=1&login=true");
  EXPECT_EQ(first.status, 302);
  EXPECT_EQ(first.location, "/pronote/professeur.html?fd=1&login=true");
  ASSERT_TRUE(c.cookies.contains("PRONOTE_LB"));
  // Without a CAS, the bare page answers directly (so a redirect means an ENT).
  WireClient bare(r.port);
  EXPECT_EQ(bare.get("/pronote/professeur.html").status, 200);
  EXPECT_EQ(bare.get("/pronote/mobile.professeur.html").status, 200);
  // The student page does not exist here: the instance serves the teacher's pages.
  EXPECT_EQ(bare.get("/pronote/eleve.html").status, 404);
}

// A wrong password, an unknown name and a name in the wrong case must all get exactly the same
// answer. Comparing the whole object also proves that no cle or other member comes with it.
TEST(SimServer, WrongCredentialsNeverGetASessionKey) {
  Running r(baseFixture());
  for (auto [user, pass] :
       {std::pair{"demo", "wrong"}, std::pair{"nobody", "demo"}, std::pair{"DEMO", "demo"}}) {
    WireClient c(r.port);
    Json auth = signInToUser(c, user, pass);
    EXPECT_EQ(auth, (Json{{"Acces", 1}})) << user;
  }
}

// With both modes at 1, "PIN.User" and "SECRET-42" match the fixture's "pin.user" and "Secret-42"
// although neither is spelled the same. The test above shows the default, where "DEMO" is refused.
TEST(SimServer, CaseRulesLowerCaseLoginAndPassword) {
  Fixture f = baseFixture();
  f.modeCompLog = 1;
  f.modeCompMdp = 1;
  Running r(f);
  WireClient c(r.port);
  Json user = signInToUser(c, "PIN.User", "SECRET-42");
  EXPECT_EQ(c.identity["modeCompLog"], 1);
  // The PIN account meets no security step without a device identifier.
  EXPECT_EQ(user["ressource"]["N"], "2002P");
}

// Codes 6 and 2 refuse the sign-in without a message. Code 9 depends on the message: with one it
// refuses, without one it lets the account in, as code 11 does.
TEST(SimServer, AccesOutcomesAreAnswered) {
  struct Case {
    int acces;
    bool withMessage;
    bool signsIn;
  };
  for (const Case& k : {Case{6, false, false}, Case{2, false, false}, Case{9, true, false},
                        Case{9, false, true}, Case{11, false, true}}) {
    Fixture f = baseFixture();
    f.accounts[0].acces = k.acces;
    if (k.withMessage) {
      f.accounts[0].accesMessagePresent = true;
      f.accounts[0].accesTitle = "Compte bloqué";
      f.accounts[0].accesMessage = "Contactez la vie scolaire.";
    }
    Running r(f);
    WireClient c(r.port);
    Json out = signInToUser(c, "demo", "demo");
    // What out holds depends on the case: the user parameters after a sign-in, or the refused
    // authentication answer. That is why the two branches look for different members.
    SCOPED_TRACE(out.dump());
    if (k.signsIn) {
      EXPECT_TRUE(out.contains("ressource"));
    } else {
      EXPECT_EQ(out["Acces"], k.acces);
      EXPECT_FALSE(out.contains("cle"));
      EXPECT_EQ(out.contains("AccesMessage"), k.withMessage);
    }
  }
}

// One wrong number ends the session for good: putting the counter back to 8 does not revive it,
// and the second call gets the same expiry page.
TEST(SimServer, OrderNumberOutOfSequenceExpiresTheSession) {
  Running r(baseFixture());
  WireClient c(r.port);
  signInToUser(c, "demo", "demo");
  ++c.counter;  // as after a lost answer: the next request carries an even number
  EXPECT_FALSE(c.call("Navigation", {{"data", {{"onglet", 7}, {"ongletPrec", 7}}}}));
  // The phrase stops before its accented letter, so the match does not depend on how the raw body
  // encodes it.
  EXPECT_NE(c.rawBody.find("La page a expir"), std::string::npos);
  c.counter = 8;
  EXPECT_FALSE(c.call("Navigation", {{"data", Json::object()}}));
  EXPECT_NE(c.rawBody.find("La page a expir"), std::string::npos);
  EXPECT_FALSE(r.server.requests().back().accepted);
}

// Requests the instance cannot carry out get its own refusal; none of them
// costs the session, so the next request goes through.
TEST(SimServer, MalformedOrUnknownRequestsAreRefusedAndTheSessionGoesOn) {
  Running r(baseFixture());
  WireClient c(r.port);
  signInToUser(c, "demo", "demo");
  const Json navigation = {{c.names.data, {{"onglet", 7}, {"ongletPrec", 7}}}};
  struct Case {
    const char* function;
    Json payload;
    const char* phrase;
  };
  // One case for each level that can be wrong: an unknown function with a good payload, a known
  // function whose data is an array, and a payload that is itself an array.
  const Case cases[] = {
      {"Inconnue", navigation, "Fonction inconnue : Inconnue"},
      {"Navigation", {{c.names.data, Json::array({1})}}, "Données invalides."},
      {"Navigation", Json::array({1}), "Requête illisible : le contenu n'est pas un objet."},
  };
  for (const Case& k : cases) {
    EXPECT_FALSE(c.call(k.function, k.payload)) << k.phrase;
    EXPECT_NE(c.rawBody.find(k.phrase), std::string::npos) << c.rawBody;
    // A valid call after each refusal shows that the session is alive and that client and server
    // still agree on the next order number.
    EXPECT_TRUE(c.call("Navigation", navigation)) << "after " << k.phrase;
  }
  // Posted by hand rather than through call(), so the client's counter does not move and the call
  // after it still carries the expected number. The body is a lone brace, which is not valid JSON.
  HttpResult notJson =
      c.postForm("/pronote/appelfonction/8/" + std::to_string(c.session) + "/00", "{");
  EXPECT_NE(notJson.body.find("Requête mal formée."), std::string::npos) << notJson.body;
  EXPECT_TRUE(c.call("Navigation", navigation));
}

// The channel is open but signIn() is never called. Both the navigation and the user parameters
// must be refused in that state.
TEST(SimServer, UnsignedSessionsAreRefusedTeacherFunctions) {
  Running r(baseFixture());
  WireClient c(r.port);
  c.readPage(c.load("/pronote/professeur.html?fd=1&login=true").body);
  c.openChannel();
  EXPECT_FALSE(c.call("Navigation", {{"data", Json::object()}}));
  EXPECT_NE(c.rawBody.find("s refus"), std::string::npos);
  EXPECT_FALSE(c.call("ParametresUtilisateur", {{"data", Json::object()}}));
}

TEST(SimServer, SecurityStepChecksThePinAndRemembersTheDevice) {
  Running r(baseFixture());
  // Asks for a token while signing in by password. The uuid is what later ties a new connection to
  // this device.
  const Json device = {{"enConnexionAppliMobile", false},
                       {"demandeConnexionAppliMobile", true},
                       {"demandeConnexionAppliMobileJeton", false},
                       {"uuidAppliMobile", "6f1c2a51-0d0e-4b55-a3ad-7f3a2b9c1d00"},
                       {"informationsAppareil", {{"modele", "iPhone18,3"}, {"platforme", "iOS"}}}};
  WireClient c(r.port);
  c.readPage(c.load("/pronote/professeur.html?fd=1&login=true").body);
  c.openChannel();
  Json auth = c.signIn("pin.user", "Secret-42", device);
  ASSERT_TRUE(auth.contains("cle"));
  // The PIN account is sent to step 3. Until that step is done the token is held back and the user
  // parameters are refused, although the password was right and cle was given.
  EXPECT_EQ(auth["actionsDoubleAuth"]["V"], "[3]");
  EXPECT_FALSE(auth.contains("jetonConnexionAppliMobile"));
  EXPECT_FALSE(c.call("ParametresUtilisateur", {{"data", Json::object()}}));

  // The PIN is sent encrypted, under keys derived from the client's key material and IV. The same
  // keys serve for the wrong and the right PIN.
  ChannelKeys keys = ChannelKeys::derive(c.keyMaterial, c.iv);
  // Action 2 asks whether a device label is already known; it registers nothing, as the label sent
  // here is absent from the final list of devices.
  Json known = c.data("SecurisationCompteDoubleAuth", {{"action", 2}, {"libelle", "Ardelle"}});
  EXPECT_EQ(known["dejaConnu"], false);
  auto wrong = c.call("SecurisationCompteDoubleAuth",
                      {{"data", {{"action", 3}, {"codePin", encryptHex("9999", keys)}}}});
  ASSERT_TRUE(wrong);
  // A wrong PIN is an ordinary answer with the error in its signature member. The session survives
  // it, so the right PIN can follow at once.
  EXPECT_EQ((*wrong)[c.names.signature]["MessageErreur"], "Le code PIN saisi est incorrect.");
  // The right PIN with an identification does two things: it releases the token withheld at
  // sign-in and records the device under strIdentification.
  Json saved = c.data("SecurisationCompteDoubleAuth", {{"action", 3},
                                                       {"codePin", encryptHex("1234", keys)},
                                                       {"avecIdentification", true},
                                                       {"strIdentification", "Ardelle 6f1c2a51"}});
  ASSERT_TRUE(saved.contains("jetonConnexionAppliMobile"));
  EXPECT_EQ(c.data("ParametresUtilisateur", Json::object())["ressource"]["L"], "Mme PIN Claire");
  EXPECT_EQ(r.server.registeredDevices("pin.user"), std::vector<std::string>{"Ardelle 6f1c2a51"});

  // The named device signs in again without the step, and so does its token.
  WireClient again(r.port);
  // Same uuid, but no token request and no device details. The client is new as well, so no cookie
  // can explain why the step is skipped.
  Json known2 = device;
  known2["demandeConnexionAppliMobile"] = false;
  known2["informationsAppareil"] = nullptr;
  again.readPage(again.load("/pronote/professeur.html?fd=1&login=true").body);
  again.openChannel();
  EXPECT_FALSE(again.signIn("pin.user", "Secret-42", known2).contains("actionsDoubleAuth"));

  WireClient soft(r.port);
  soft.readPage(soft.load("/pronote/professeur.html?fd=1&login=true").body);
  soft.openChannel();
  // The Notify account gets step 5 instead of 3, and its action 3 succeeds without any PIN.
  Json softAuth = soft.signIn("soft.user", "Secret-42", device);
  EXPECT_EQ(softAuth["actionsDoubleAuth"]["V"], "[5]");
  soft.data("SecurisationCompteDoubleAuth",
            {{"action", 3}, {"avecIdentification", true}, {"strIdentification", "Ardelle poste"}});
  EXPECT_TRUE(soft.data("ParametresUtilisateur", Json::object()).contains("ressource"));
}

TEST(SimServer, SavedTokensReconnectOnceAndCanBeRevoked) {
  Running r(baseFixture());
  const std::string uuid = "0f0e0d0c-0b0a-4908-8706-050403020100";
  WireClient c(r.port);
  c.readPage(c.load("/pronote/professeur.html?fd=1&login=true").body);
  c.openChannel();
  Json auth = c.signIn("demo", "demo",
                       {{"enConnexionAppliMobile", false},
                        {"demandeConnexionAppliMobile", true},
                        {"uuidAppliMobile", uuid}});
  // The demo account has no security step, so its token comes with the authentication answer
  // itself.
  std::string token = auth["jetonConnexionAppliMobile"];
  // Here the token takes the place of the password in signIn(), and the uuid must be the one it
  // was issued for.
  const Json tokenWay = {{"enConnexionAppliMobile", true},
                         {"demandeConnexionAppliMobile", false},
                         {"uuidAppliMobile", uuid}};
  // Each reconnection uses a new client, so only the user name, the token and the uuid carry over
  // from the first sign-in.
  auto reconnect = [&](const std::string& secret) {
    WireClient t(r.port);
    t.readPage(t.load("/pronote/professeur.html?fd=1&login=true").body);
    t.openChannel();
    return t.signIn("demo", secret, tokenWay);
  };
  Json second = reconnect(token);
  ASSERT_TRUE(second.contains("cle"));
  std::string rotated = second["jetonConnexionAppliMobile"];
  EXPECT_NE(rotated, token);
  EXPECT_EQ(reconnect(token)["Acces"], 1);  // the used token is gone
  // The rotated token has not been used yet when it is revoked, so the refusal that follows is not
  // that of a spent token.
  r.server.revokeTokens("demo");
  EXPECT_EQ(reconnect(rotated)["Acces"], 1);
}

// Follows the whole path: the page redirects to the CAS, the form grants a ticket, and the ticket
// opens a page from which another client signs in. The same page without a CAS answers 200, as an
// earlier test checks.
TEST(SimServer, CasSignInThroughTicketAndCapturedPage) {
  Fixture f = baseFixture();
  f.cas = true;
  Running r(f);
  WireClient probe(r.port);
  Json info = Json::parse(probe.get("/pronote/infoMobileApp.json?id=x").body);
  EXPECT_EQ(info["CAS"]["actif"], true);
  // The CAS address is built from the port the server received at start, so it can only be
  // compared with r.port.
  EXPECT_EQ(info["CAS"]["casURL"], "http://127.0.0.1:" + std::to_string(r.port) + "/cas/");
  HttpResult redirect = probe.get("/pronote/professeur.html");
  EXPECT_EQ(redirect.status, 302);
  EXPECT_TRUE(redirect.location.find("/cas/login?service=") != std::string::npos);

  WireClient browser(r.port);
  // The service is a full URL placed inside a query, so its colons and slashes are
  // percent-encoded.
  std::string service =
      "http%3A%2F%2F127.0.0.1%3A" + std::to_string(r.port) + "%2Fpronote%2Fprofesseur.html";
  HttpResult form = browser.get("/cas/login?service=" + service);
  EXPECT_NE(form.body.find("name=\"password\""), std::string::npos);
  EXPECT_NE(browser.postForm("/cas/login?service=" + service, "username=claire.pin&password=nope")
                .body.find("incorrect"),
            std::string::npos);
  HttpResult granted =
      browser.postForm("/cas/login?service=" + service, "username=claire.pin&password=ent-pass");
  ASSERT_EQ(granted.status, 302);
  auto at = granted.location.find("ticket=");
  ASSERT_NE(at, std::string::npos);
  // Skips the seven characters of "ticket=" and takes the rest, which relies on the ticket being
  // the last parameter.
  std::string ticket = granted.location.substr(at + 7);
  // Another service is refused: tickets go only to this instance's pages.
  EXPECT_EQ(browser.get("/cas/login?service=http%3A%2F%2Fevil.example%2F").status, 400);

  // A client without the browser's cookies: only the ticket tells the instance who is signing in.
  WireClient client(r.port);
  client.readPage(client.load("/pronote/professeur.html?identifiant=" + ticket).body);
  const Json& start = client.startRecord();
  EXPECT_EQ(start["g"], 3);
  client.openChannel();
  // User and secret come from the start record of the page, not from typed credentials.
  Json auth = client.signIn(start["e"], start["f"], Json::object(), true);
  ASSERT_TRUE(auth.contains("cle"));
  // The form was filled in as claire.pin; the instance must map that CAS login to its own account,
  // pin.user.
  EXPECT_EQ(client.identity["login"], "pin.user");
  EXPECT_EQ(client.data("ParametresUtilisateur", Json::object())["ressource"]["N"], "2002P");

  // A used ticket sends the client back to the CAS login.
  WireClient replay(r.port);
  EXPECT_NE(replay.load("/pronote/professeur.html?identifiant=" + ticket)
                .body.find("Service d'authentification"),
            std::string::npos);
  // The browser's grant cookie signs in again without a form.
  HttpResult sso = browser.get("/cas/login?service=" + service);
  EXPECT_EQ(sso.status, 302);
}

// The portal adds a page on each side of the login form: a choice of profile before it, and after
// it a relay page in place of the direct redirect with a ticket.
TEST(SimServer, EntPortalAsksForAProfileAndRelaysThroughAHiddenForm) {
  Fixture f = baseFixture();
  f.cas = true;
  f.casPortal = true;
  Running r(f);
  WireClient browser(r.port);
  std::string service =
      "http%3A%2F%2F127.0.0.1%3A" + std::to_string(r.port) + "%2Fpronote%2Fprofesseur.html";
  HttpResult choice = browser.load("/pronote/professeur.html");
  ASSERT_NE(choice.body.find("Personnel de l'Éducation nationale"), std::string::npos);
  // The choice page must hold no form, and the relay page further down no text field, so that
  // neither can be taken for the login form.
  EXPECT_EQ(choice.body.find("<form"), std::string::npos);
  HttpResult form = browser.get("/cas/login?service=" + service + "&profil=agent");
  // The form has to carry the chosen profile along, or posting it would lose the choice.
  EXPECT_NE(form.body.find("profil=agent"), std::string::npos);
  HttpResult relay = browser.postForm("/cas/login?service=" + service + "&profil=agent",
                                      "username=claire.pin&password=ent-pass");
  std::smatch m;
  // The raw string needs the re delimiter: the pattern contains a closing parenthesis followed by
  // a quote, which would end a plain raw string.
  ASSERT_TRUE(
      std::regex_search(relay.body, m, std::regex(R"re(name="SAMLResponse" value="([^"]+)")re")));
  EXPECT_EQ(relay.body.find("type=\"text\""), std::string::npos);
  std::string assertion = m[1];
  HttpResult back = browser.postForm("/cas/relais", "SAMLResponse=" + assertion);
  ASSERT_EQ(back.status, 302);
  EXPECT_NE(back.location.find("/pronote/professeur.html?ticket=ST-"), std::string::npos);
  // An assertion works once: the second post of the same value gets 400 and no ticket.
  EXPECT_EQ(browser.postForm("/cas/relais", "SAMLResponse=" + assertion).status, 400);
}

// With the built-in key the start record has no MR, yet the same client calls open the channel and
// sign in.
TEST(SimServer, BuiltInKeyPathTakesTheIvInClear) {
  Fixture f = baseFixture();
  f.builtinKey = true;
  Running r(f);
  WireClient c(r.port);
  c.readPage(c.load("/pronote/professeur.html?fd=1&login=true").body);
  EXPECT_FALSE(c.startRecord().contains("MR"));
  EXPECT_TRUE(c.openChannel().contains("General"));
  EXPECT_TRUE(c.signIn("demo", "demo").contains("cle"));
}

// A fault is written kind:target:count. Each case has its own server and signs in before the fault
// is added, so the sign-in is not affected and no case inherits the session of another.
TEST(SimServer, InjectedFaultsAnswerLikeTheRealInstance) {
  struct Case {
    const char* fault;
    const char* phrase;  // in the raw answer; empty = connection cut
  };
  for (const Case& k :
       {Case{"expired:Navigation:1", "La page a expir"},
        Case{"suspended:Navigation:1", "Votre adresse IP "},
        Case{"unavailable:Navigation:1", "La page dem"},
        Case{"rate-limit:Navigation:1", "Vous avez d"},
        Case{"access-denied:Navigation:1", "s refus"},
        Case{"server-error:Navigation:1", "\"Titre\""}, Case{"cut:Navigation:1", ""}}) {
    SCOPED_TRACE(k.fault);
    Running r(baseFixture());
    WireClient c(r.port);
    signInToUser(c, "demo", "demo");
    r.server.injectFault(Fault::parse(k.fault));
    EXPECT_FALSE(c.call("Navigation", {{"data", {{"onglet", 7}, {"ongletPrec", 7}}}}));
    // A cut connection leaves no answer to search, so for that case the failed call is the whole
    // check.
    if (*k.phrase != 0) {
      EXPECT_NE(c.rawBody.find(k.phrase), std::string::npos) << c.rawBody;
    }
  }
  Running r(baseFixture());
  WireClient c(r.port);
  signInToUser(c, "demo", "demo");
  // The target "function" is broader than a name: it catches this Navigation call. Unlike the
  // faults above, it yields a readable answer, with the error in the signature member.
  r.server.injectFault(Fault::parse("signature-error:function:1"));
  auto a = c.call("Navigation", {{"data", Json::object()}});
  ASSERT_TRUE(a);
  EXPECT_TRUE((*a)[c.names.signature].contains("MessageErreur"));
  // Once spent, the fault is gone and the session still works.
  EXPECT_TRUE(c.call("Navigation", {{"data", Json::object()}}));

  for (auto [fault, phrase] :
       {std::pair{"suspended:page", "Votre adresse IP est provisoirement suspendue"},
        std::pair{"busy:page", "Le site est momentan"},
        std::pair{"unavailable:page", "Le site n'est pas disponible"}}) {
    // The count of 1 is added here. One page load uses the fault up, so the next round on the same
    // server meets its own fault only.
    r.server.injectFault(Fault::parse(std::string(fault) + ":1"));
    WireClient p(r.port);
    EXPECT_NE(p.get("/pronote/professeur.html").body.find(phrase), std::string::npos) << fault;
  }
}

TEST(SimServer, ExpiredSessionsAndStopWhileSlow) {
  Running r(baseFixture());
  WireClient c(r.port);
  signInToUser(c, "demo", "demo");
  r.server.expireSessions();
  EXPECT_FALSE(c.call("Navigation", {{"data", Json::object()}}));
  EXPECT_NE(c.rawBody.find("La page a expir"), std::string::npos);

  // A slow answer does not hold up stop().
  r.server.injectFault(Fault::parse("slow=60000:page"));
  // The count is taken before the thread starts. Once it grows, the request has reached the
  // instance and is being held, so stop() is tested against a slow answer and not an idle server.
  const std::size_t before = r.server.requests().size();
  std::thread t([&] {
    WireClient s(r.port);
    s.get("/pronote/professeur.html");
  });
  while (r.server.requests().size() == before) {
    std::this_thread::yield();
  }
  // stop() must come before the join: the other way round, the test would sit through the full 60
  // seconds.
  r.server.stop();
  t.join();
}

TEST(SimServer, StalledAnswerWaitsForClearingAndDoesNotHoldUpStop) {
  Running r(baseFixture());
  WireClient c(r.port);
  signInToUser(c, "demo", "demo");
  // Starts a call that stalls and returns once the instance has logged it. The thread writes into
  // the caller's answer, so the caller must join it before reading that variable.
  const auto stallOne = [&](std::optional<Json>& answer) {
    r.server.injectFault(Fault::parse("stall:Navigation:1"));
    const std::size_t before = r.server.requests().size();
    auto stalled = std::make_unique<std::thread>([&] {
      answer = c.call("Navigation", {{"data", Json::object()}});
    });
    while (r.server.requests().size() == before) {
      std::this_thread::yield();
    }
    return stalled;
  };
  // Cleared faults let the stalled answer go (a hang here is the failure).
  std::optional<Json> answer;
  auto stalled = stallOne(answer);
  r.server.clearFaults();
  stalled->join();
  // The released call gets a normal answer: a stall delays the request but does not make it fail.
  EXPECT_TRUE(answer.has_value()) << c.rawBody;
  // The first thread is already joined here. Assigning over one still running would destroy a
  // joinable std::thread, which terminates the program.
  stalled = stallOne(answer);
  // This time nothing clears the faults, so stop() alone must release the call. The answer is not
  // checked; what counts is that both stop() and the join return.
  r.server.stop();
  stalled->join();
}

// The race behind a stalled answer: the fault fires, then the test clears the
// board before the answer starts waiting. The wait must see that clearing.
TEST(SimFaults, StallEndsAtAClearingThatCameBeforeItsWait) {
  FaultBoard board;
  board.add(Fault::parse("stall:Navigation:1"));
  // Taking, clearing and waiting run one after the other on a single thread, so the order behind
  // the race is the same on every run.
  const std::optional<Fault> stall = board.take(false, "Navigation");
  ASSERT_TRUE(stall.has_value());
  board.clear();
  board.holdUntilCleared(*stall);  // a hang here is the failure

  // A stall that fires after the clearing waits for the next one.
  board.add(Fault::parse("stall:Navigation:1"));
  const std::optional<Fault> later = board.take(false, "Navigation");
  ASSERT_TRUE(later.has_value());
  // The clearing may land before or after the wait begins, and the wait must end in both cases.
  std::thread clearer([&] { board.clear(); });
  board.holdUntilCleared(*later);
  clearer.join();
}

TEST(SimServer, RefusesToBindOutsideLoopback) {
  Server s(Fixture::demo());
  EXPECT_THROW(s.start(0, "0.0.0.0"), std::runtime_error);
}

TEST(SimFixture, DefaultFixtureLoadsAndBadFilesSayWhy) {
  Fixture f = Fixture::fromFile(SIM_FIXTURE_DIR "/school.json");
  ASSERT_FALSE(f.accounts.empty());
  EXPECT_EQ(f.accounts[0].username, "demo");
  EXPECT_EQ(f.accounts[0].password, "demo");
  struct Case {
    const char* json;
    const char* says;
  };
  // All five texts are valid JSON, so the errors come from reading the fixture. Each message must
  // name the member or the problem, down to the index, as in accounts[0].username.
  for (const Case& k :
       {Case{R"({"version":"2024"})", "version"},
        Case{R"({"accounts":[{"username":5}]})", "accounts[0].username"},
        Case{R"({"accounts":[{"username":"a","security":"sms"}]})", "security"},
        Case{R"({"faults":["boom"]})", "unknown fault kind"}, Case{R"([1])", "top level"}}) {
    try {
      Fixture::fromJson(Json::parse(k.json));
      // Reached only if the bad fixture was accepted. It records the failure and lets the loop go
      // on to the other cases.
      ADD_FAILURE() << k.json;
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(k.says), std::string::npos) << e.what();
    }
  }
  EXPECT_THROW(Fixture::fromFile("/nonexistent/school.json"), std::runtime_error);
}

}  // namespace
}  // namespace pronote_sim
