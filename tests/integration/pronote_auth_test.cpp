// The Pronote client against pronote-sim on loopback, through the real HTTP
// stack (libcurl), the real cipher and the real keep-alive timer.
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <thread>

#include "core/pronote/auth.hpp"
#include "core/pronote/channel.hpp"
#include "core/pronote/encodings.hpp"
#include "core/pronote/native_auth.hpp"
#include "core/pronote/presence.hpp"
#include "sim/server.hpp"

namespace ardelle::pronote {
namespace {

using namespace std::chrono_literals;
using pronote_sim::Fixture;

// Takes the Pronote client through password, token and CAS sign-ins, security steps, keep-alive
// and failures, and checks the results, the session registry and the sim's request log. A test
// starts the sim from a Fixture it may first adjust, which sets base_, then calls auth() for a
// client bound to the test's own registry. Faults, expiry and revoked tokens are set on the
// running sim between client calls. Errors are mostly compared by their kind, as a string.
pronote_sim::Fault fault(pronote_sim::FaultKind kind, const std::string& target) {
  pronote_sim::Fault f;
  f.kind = kind;
  f.target = target;
  // Spent after one matching request, so a test can check that the next request goes through.
  f.count = 1;
  return f;
}

// Waits for a condition with a generous limit (the machine is shared).
template <class Pred>
bool eventually(Pred pred, std::chrono::milliseconds limit = 30s) {
  // The steady clock does not jump when the system time is changed, so the limit stays a real
  // duration.
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (pred()) {
      return true;
    }
    std::this_thread::sleep_for(20ms);
  }
  // One last look after the limit: the condition may have become true during the final sleep.
  return pred();
}

// GoogleTest builds a new object for each test, so sessions, known devices and waiting steps do
// not pass from one test to another.
class SimFixture : public ::testing::Test {
 protected:
  void startSim(Fixture f = Fixture::demo()) {
    sim_ = std::make_unique<pronote_sim::Server>(std::move(f));
    // Port 0 is the usual way to ask for a free port, so the address is read only after the start.
    sim_->start(0);
    base_ = sim_->baseUrl();
  }
  // The demo account, whose sign-ins on a new device stop at the PIN "1234".
  void startSimAskingForPin() {
    // Changes a copy of the demo data before the server starts; the first account is the one the
    // tests sign in with.
    Fixture f = Fixture::demo();
    f.accounts[0].security = pronote_sim::SecurityMode::Pin;
    f.accounts[0].pin = "1234";
    startSim(f);
  }
  // Sessions go first, while the server is still there to answer. The null check covers a test
  // that ends before starting the sim.
  void TearDown() override {
    registry_.clearSessions();
    if (sim_) {
      sim_->stop();
    }
  }
  // Each call replaces the previous client, so a reference returned earlier must not be used after
  // calling this again.
  NativeAuth& auth(std::chrono::milliseconds presence = kPresenceInterval) {
    NativeAuthOptions o;
    // Points at the fixture's own registry, so the tests see directly what a sign-in registers.
    o.registry = &registry_;
    o.presenceInterval = presence;
    authInstance_ = std::make_unique<NativeAuth>(o);
    return *authInstance_;
  }
  // Runs f and reduces the outcome to a string: the error's kind, "other: " and the message for a
  // different exception, or "none" when nothing is thrown. A failed comparison then prints what
  // really happened. KindedError must be caught before the general handler.
  std::string kindOf(const std::function<void()>& f) {
    try {
      f();
    } catch (const KindedError& e) {
      return e.kind();
    } catch (const std::exception& e) {
      return std::string("other: ") + e.what();
    }
    return "none";
  }

  std::unique_ptr<pronote_sim::Server> sim_;
  std::string base_;
  // Declared before authInstance_, which keeps a pointer to it: members are destroyed in reverse
  // order, so the client goes before the registry.
  SessionRegistry registry_;
  std::unique_ptr<NativeAuth> authInstance_;
};

// One combination of server version and switches. The name becomes part of the test's name, for
// which GoogleTest accepts only letters, digits and underscores.
struct VersionCase {
  const char* name;
  pronote_sim::Version version;
  bool skipEncryption;
  bool skipCompression;
  bool builtinKey;
};

// The first base brings the sim and the helpers, the second brings GetParam().
class SignInAcrossVersions : public SimFixture,
                             public ::testing::WithParamInterface<VersionCase> {};

// Signs in and sends one more request for each variant, which shows that the cipher, the
// compression and the request counter agree with the server beyond the sign-in itself.
TEST_P(SignInAcrossVersions, PasswordSignInThenARequest) {
  const VersionCase& c = GetParam();
  Fixture f = Fixture::demo();
  f.version = c.version;
  f.switches.skipEncryption = c.skipEncryption;
  f.switches.skipCompression = c.skipCompression;
  f.builtinKey = c.builtinKey;
  startSim(f);

  const NativeLoginResult r = auth().nativeLoginCredentials(base_, "demo", "demo", std::nullopt);
  EXPECT_EQ(r.user.name, "M. MARTIN Julien");
  ASSERT_TRUE(r.refreshInfo.has_value());
  EXPECT_FALSE(r.refreshInfo->token.empty());
  // Compares pointers: the registry holds the very session returned to the caller, not a second
  // one.
  EXPECT_EQ(registry_.getActiveSession(), r.session);
  // A password sign-in names no profile, so it goes under the default key; the token test further
  // down uses a profile's key instead.
  EXPECT_EQ(registry_.activeKey(), SessionRegistry::kDefaultKey);
  EXPECT_EQ(r.session->instance->version.text(), c.version.text());
  EXPECT_FALSE(r.session->instance->periods.empty());
  ASSERT_TRUE(r.session->userResource.has_value());

  // The request that must end the log, after the four of the sign-in.
  navigate(*r.session, tab_location::kTimetable, tab_location::kPresence);
  const auto names = sim_->functionNames();
  const std::vector<std::string> expected = {"FonctionParametres", "Identification",
                                             "Authentification", "ParametresUtilisateur"};
  // Four sign-in calls and one navigation, at least five. Stopping here also keeps begin() + 4
  // below within the list.
  ASSERT_GE(names.size(), expected.size() + 1);
  EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 4), expected);
  EXPECT_EQ(names.back(), "Navigation");
  for (const auto& req : sim_->requests()) {
    // Page loads are logged without a function name and are left out; the calls that have one must
    // all have been accepted.
    if (!req.function.empty()) {
      EXPECT_TRUE(req.accepted) << req.function;
    }
  }
  // The page loads went through the sim's cookie-setting redirect.
  auto jar = std::dynamic_pointer_cast<CookieFetcher>(r.session->fetcher);
  // The cast gives null if the session uses another kind of fetcher, and the next line needs the
  // jar.
  ASSERT_TRUE(jar);
  EXPECT_GE(jar->jar().entries().size(), 2u);
}

// The three flags are skipEncryption, skipCompression and builtinKey, in that order. The last
// variant turns off both encryption and compression, while the two 2024 ones differ only in the
// key.
INSTANTIATE_TEST_SUITE_P(
    Variants, SignInAcrossVersions,
    ::testing::Values(VersionCase{"v2023", {2023, 0, 2}, false, false, false},
                      VersionCase{"v2024_3_9", {2024, 3, 9}, false, false, false},
                      VersionCase{"v2024_builtinKey", {2024, 3, 9}, false, false, true},
                      VersionCase{"v2025_1_3", {2025, 1, 3}, false, false, false},
                      VersionCase{"v2025_noCompression", {2025, 1, 3}, false, true, false},
                      VersionCase{"v2025_plain", {2025, 1, 3}, true, true, false}),
    [](const auto& p) { return std::string(p.param.name); });

// A refused password and a refused token end in the same kind of error, and neither leaves a
// session behind.
TEST_F(SimFixture, WrongPasswordAndWrongTokenAreBadCredentials) {
  startSim();
  NativeAuth& a = auth();
  EXPECT_EQ(kindOf([&] { a.nativeLoginCredentials(base_, "demo", "nope", std::nullopt); }),
            "BadCredentialsError");
  EXPECT_EQ(kindOf([&] { a.nativeReconnectToken(base_, "demo", "forged-token", "dev-1", "p1"); }),
            "BadCredentialsError");
  EXPECT_FALSE(registry_.hasAnySession());
}

// Changes the account's access code on one running sim and checks what the client makes of each.
TEST_F(SimFixture, EveryAccessOutcome) {
  // An empty text means that the message is not checked, and the kind "none" means that the
  // sign-in succeeded. messagePresent tells a message field without text from no field at all.
  struct Case {
    int acces;
    std::optional<std::string> title;
    std::optional<std::string> message;
    bool messagePresent;
    std::string kind;
    std::string text;
  };
  // With code 9 the message field decides: title and text are joined by a space, a field without
  // text gives "(none)", and no field at all lets the sign-in through. Code 42 also signs in.
  const std::vector<Case> cases = {
      {1, {}, {}, false, "BadCredentialsError", ""},
      {2, {}, {}, false, "AccessDeniedError", ""},
      {5, {}, {}, false, "AccessDeniedError", ""},
      {8, {}, {}, false, "AccessDeniedError", ""},
      {6, {}, {}, false, "AccountDisabledError", ""},
      {10, {}, {}, false, "AccountDisabledError", ""},
      {9, "Fermé", "Revenez demain", true, "AuthenticateError", "Fermé Revenez demain"},
      {9, {}, "Revenez demain", true, "AuthenticateError", "Revenez demain"},
      {9, {}, {}, true, "AuthenticateError", "(none)"},
      {9, {}, {}, false, "none", ""},
      {42, {}, {}, false, "none", ""},
  };
  startSim();
  NativeAuth& a = auth();
  for (const auto& c : cases) {
    // Adds the code and expected text to a failure's output, since all the cases share the same
    // assertion lines.
    SCOPED_TRACE(std::to_string(c.acces) + " " + c.text);
    // Sets all four fields every time, so nothing is left over from the case before.
    sim_->updateFixture([&](Fixture& f) {
      f.accounts[0].acces = c.acces;
      f.accounts[0].accesTitle = c.title;
      f.accounts[0].accesMessage = c.message;
      f.accounts[0].accesMessagePresent = c.messagePresent;
    });
    std::string text;
    const std::string kind = kindOf([&] {
      // kindOf returns only the kind, so the message is kept here first. The bare throw passes on
      // the same exception with its full type, which kindOf needs to read the kind.
      try {
        a.nativeLoginCredentials(base_, "demo", "demo", std::nullopt);
      } catch (const std::exception& e) {
        text = e.what();
        throw;
      }
    });
    EXPECT_EQ(kind, c.kind);
    if (!c.text.empty()) {
      EXPECT_EQ(text, c.text);
    }
  }
}

// Goes through the whole step: the sign-in stops, a wrong PIN, the right PIN, then a sign-in from
// the device now known.
TEST_F(SimFixture, SecurityStepWithPinOnANewDeviceThenKnownDevice) {
  startSimAskingForPin();
  NativeAuth& a = auth();

  std::shared_ptr<PendingSecurity> pending;
  try {
    a.nativeLoginCredentials(base_, "demo", "demo", std::nullopt);
    // FAIL leaves the test at once, so the code after this block does not run with an empty
    // pending.
    FAIL() << "no security step";
  } catch (const NativeSecurityError& e) {
    // Shared ownership keeps the step alive after the exception is gone.
    pending = e.pending;
    const Json rej = e.rejection();
    EXPECT_EQ(rej["kind"], "NativeSecurityError");
    EXPECT_EQ(rej["message"], "Pronote demande un PIN de sécurité");
    EXPECT_EQ(rej["pending"]["shouldEnterPIN"], true);
    EXPECT_EQ(rej["pending"]["isNewDevice"], true);
    EXPECT_EQ(rej["pending"]["id"], pending->id);
  }
  // A sign-in that stops at the step registers nothing; the session appears only once the step is
  // completed.
  EXPECT_FALSE(registry_.hasAnySession());

  // A wrong PIN fails and leaves the step waiting for another try.
  EXPECT_NE(kindOf([&] { a.nativeCompleteSecurity(pending->id, std::string("0000")); }), "none");
  // Had the wrong PIN removed the step, the retry on the next line would end in
  // PendingSecurityMissingError.
  EXPECT_TRUE(a.hasPending(pending->id));
  const NativeLoginResult r = a.nativeCompleteSecurity(pending->id, std::string("1234"));
  EXPECT_EQ(r.user.name, "M. MARTIN Julien");
  EXPECT_FALSE(a.hasPending(pending->id));
  EXPECT_TRUE(registry_.hasSession(std::string(SessionRegistry::kDefaultKey)));
  const auto devices = sim_->registeredDevices("demo");
  ASSERT_EQ(devices.size(), 1u);
  // regex_match has to cover the whole name: "Ardelle ", then exactly eight characters.
  EXPECT_TRUE(std::regex_match(devices[0], std::regex("Ardelle .{8}"))) << devices[0];
  ASSERT_TRUE(r.refreshInfo.has_value());
  // The device id belonging to the interrupted sign-in is the one handed back for later, so the
  // sim can recognise the device.
  EXPECT_EQ(r.refreshInfo->deviceUUID, pending->deviceUUID);

  // The same device signs in again without the step.
  const NativeLoginResult again =
      a.nativeLoginCredentials(base_, "demo", "demo", r.refreshInfo->deviceUUID);
  // Nothing catches here, so a second security step would fail the test by its exception.
  EXPECT_EQ(again.user.name, "M. MARTIN Julien");
}

// Several sign-ins may wait at their security step together, and finishing or dropping one must
// leave the others alone.
TEST_F(SimFixture, ParallelSignInsKeepEachOthersSecurityStep) {
  startSimAskingForPin();
  NativeAuth& a = auth();
  constexpr int kAttempts = 3;
  // Sized beforehand so that each thread writes only its own element; that needs no lock because
  // the vector does not grow.
  std::vector<std::shared_ptr<PendingSecurity>> pending(kAttempts);
  std::vector<std::thread> attempts;
  attempts.reserve(kAttempts);
  for (int i = 0; i < kAttempts; ++i) {
    // i is captured by value because the loop goes on changing it; the rest is captured by
    // reference and outlives the threads, which are joined below.
    attempts.emplace_back([&, i] {
      try {
        a.nativeLoginCredentials(base_, "demo", "demo", std::nullopt);
      } catch (const NativeSecurityError& e) {
        pending[i] = e.pending;
      }
    });
  }
  for (auto& t : attempts) {
    // The joins must come before the slots are read: they make the threads' writes visible here.
    t.join();
  }
  for (const auto& p : pending) {
    // A thread that met no security step leaves its slot null; stopping here avoids dereferencing
    // it.
    ASSERT_TRUE(p);
    EXPECT_TRUE(a.hasPending(p->id));
  }
  // A later sign-in of another kind leaves them waiting too.
  EXPECT_NE(kindOf([&] { a.nativeLoginCredentials(base_, "demo", "wrong", std::nullopt); }),
            "none");

  // One attempt gives up: only its own step goes.
  a.abandonSecurity(pending[1]->id);
  EXPECT_FALSE(a.hasPending(pending[1]->id));
  // Even the right PIN is no use once the step is dropped: the id is no longer known.
  EXPECT_EQ(kindOf([&] { a.nativeCompleteSecurity(pending[1]->id, std::string("1234")); }),
            "PendingSecurityMissingError");
  // The others finish, in any order.
  EXPECT_EQ(a.nativeCompleteSecurity(pending[2]->id, std::string("1234")).user.name,
            "M. MARTIN Julien");
  // Finishing number 2 first must not disturb number 0, which started on its own.
  EXPECT_TRUE(a.hasPending(pending[0]->id));
  EXPECT_EQ(a.nativeCompleteSecurity(pending[0]->id, std::string("1234")).user.name,
            "M. MARTIN Julien");

  // Signing out drops whatever is still waiting.
  try {
    // No device id is passed, so the sim sees another new device and asks for the PIN again,
    // although earlier attempts have been completed.
    a.nativeLoginCredentials(base_, "demo", "demo", std::nullopt);
  } catch (const NativeSecurityError& e) {
    a.nativeLogout();
    EXPECT_FALSE(a.hasPending(e.pending->id));
  }
}

// The variant of the step that asks for no PIN still stops the sign-in and has to be completed
// explicitly.
TEST_F(SimFixture, SecurityStepWithoutPin) {
  Fixture f = Fixture::demo();
  f.accounts[0].security = pronote_sim::SecurityMode::Notify;
  startSim(f);
  NativeAuth& a = auth();
  try {
    a.nativeLoginCredentials(base_, "demo", "demo", std::nullopt);
    FAIL() << "no security step";
  } catch (const NativeSecurityError& e) {
    EXPECT_FALSE(e.pending->securityModal.shouldEnterPIN);
    // nullopt is accepted as the PIN because the step's shouldEnterPIN is false.
    const NativeLoginResult r = a.nativeCompleteSecurity(e.pending->id, std::nullopt);
    EXPECT_EQ(r.user.name, "M. MARTIN Julien");
  }
  // A second attempt abandons nothing that is still needed and finds no step id.
  EXPECT_EQ(kindOf([&] { a.nativeCompleteSecurity("unknown", std::nullopt); }),
            "PendingSecurityMissingError");
}

// Signs in once with the password to obtain a token, then uses that token to reconnect under a
// profile's key.
TEST_F(SimFixture, TokenReconnectionRegistersUnderTheProfile) {
  startSim();
  NativeAuth& a = auth();
  const NativeLoginResult first =
      a.nativeLoginCredentials(base_, "demo", "demo", std::string("dev-42"));
  ASSERT_TRUE(first.refreshInfo.has_value());
  const NativeLoginResult r = a.nativeReconnectToken(
      base_, first.refreshInfo->username, first.refreshInfo->token, "dev-42", "profile-1");
  // The reconnected session becomes the active one, under the profile given and not the default
  // key of the first sign-in.
  EXPECT_EQ(registry_.activeKey(), "profile-1");
  EXPECT_EQ(registry_.getActiveSession(), r.session);
  ASSERT_TRUE(r.refreshInfo.has_value());
  EXPECT_FALSE(r.refreshInfo->token.empty());
  EXPECT_EQ(r.refreshInfo->deviceUUID, "dev-42");

  // Invalidates the tokens on the server side only; the client still holds one that looks usable.
  sim_->revokeTokens("demo");
  EXPECT_EQ(kindOf([&] {
              a.nativeReconnectToken(base_, "demo", r.refreshInfo->token, "dev-42", "profile-1");
            }),
            "BadCredentialsError");
  // The failed attempt left the registered session alone.
  EXPECT_EQ(registry_.getActiveSession(), r.session);
}

// The timer and the test send on the same session at once, so a clash in the request numbering
// would show as a request the sim did not accept.
TEST_F(SimFixture, KeepAliveInterleavesWithRequests) {
  startSim();
  // 50 ms instead of the normal interval, so that several ticks fall within the test.
  NativeAuth& a = auth(50ms);
  const NativeLoginResult r = a.nativeLoginCredentials(base_, "demo", "demo", std::nullopt);
  ASSERT_TRUE(r.session->presence);
  for (int i = 0; i < 20; ++i) {
    navigate(*r.session, tab_location::kTimetable, tab_location::kPresence);
  }
  // Waits for three ticks, so the check below cannot pass merely because the timer had no time to
  // send anything.
  ASSERT_TRUE(eventually([&] { return r.session->presence->ticks() >= 3; }));
  for (const auto& req : sim_->requests()) {
    if (!req.function.empty()) {
      EXPECT_TRUE(req.accepted) << req.function << " " << req.order;
    }
  }
  // Sign-out stops the timer: no presence request is sent after it.
  a.nativeLogout();
  EXPECT_FALSE(r.session->presence);
  // Counted after the sign-out, so requests sent by the sign-out itself are not mistaken for
  // presence ones.
  const size_t count = sim_->requests().size();
  // 300 ms is six intervals of 50 ms, long enough for a timer still running to show.
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(sim_->requests().size(), count);
}

// Each server fault must reach the caller as its own kind of error, whether it hits an open
// session or a new sign-in.
TEST_F(SimFixture, ExpiredSessionAndFaults) {
  startSim();
  NativeAuth& a = auth();
  const NativeLoginResult r = a.nativeLoginCredentials(base_, "demo", "demo", std::nullopt);
  sim_->injectFault(fault(pronote_sim::FaultKind::RateLimited, "Navigation"));
  EXPECT_EQ(kindOf([&] { navigate(*r.session, 16, 7); }), "RateLimitedError");
  navigate(*r.session, 16, 7);  // the queue and the counter carry on
  sim_->expireSessions();
  // Expiry lasts, unlike the single fault above: it is the session that has ended, not one request
  // that failed.
  EXPECT_EQ(kindOf([&] { navigate(*r.session, 16, 7); }), "SessionExpiredError");

  // "page" aims at a page load rather than a named function, so the fault is met by a new sign-in,
  // which begins by loading a page.
  sim_->injectFault(fault(pronote_sim::FaultKind::Suspended, "page"));
  EXPECT_EQ(kindOf([&] { a.nativeLoginCredentials(base_, "demo", "demo", std::nullopt); }),
            "SuspendedIPError");
  sim_->injectFault(fault(pronote_sim::FaultKind::Busy, "page"));
  EXPECT_EQ(kindOf([&] { a.nativeLoginCredentials(base_, "demo", "demo", std::nullopt); }),
            "BusyPageError");
}

// A CAS ticket as the ENT window would capture it: the CAS login form posted
// for the teacher page, and the ticket read from the redirect.
std::string casTicket(const std::string& base, const std::string& user, const std::string& pw) {
  // Keeps what precedes /pronote/, since the CAS login sits beside that path and not under it.
  const std::string origin = base.substr(0, base.find("/pronote/"));
  auto fetcher = createNativeFetcher();
  FetcherRequest req;
  // The slashes of the service path are written as %2F so that they stay inside the query value.
  req.url = origin + "/cas/login?service=" + origin + "%2Fpronote%2Fprofesseur.html";
  req.method = "POST";
  req.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
  // The values go into the form as they are, so they must not contain characters such as & or +
  // that have a meaning there.
  req.content = "username=" + user + "&password=" + pw;
  // The redirect must not be followed: the ticket is in its Location header, and following it
  // would hand the ticket to Pronote before the client can use it.
  req.manualRedirect = true;
  const FetcherResponse res = fetcher->fetch(req);
  // A missing header becomes "", which then ends in the exception below.
  const std::string location = res.headers.get("location").value_or("");
  const auto at = location.find("ticket=");
  if (at == std::string::npos) {
    throw std::runtime_error("no ticket in " + location);
  }
  // "ticket=" is seven characters long. Everything after it is taken, so the ticket has to be the
  // last parameter of the address.
  return location.substr(at + 7);
}

// Covers both ways in from an ENT: a ticket the client uses itself, and a page already opened with
// one.
TEST_F(SimFixture, CasTicketAndCapturedPageSignIns) {
  Fixture f = Fixture::demo();
  f.cas = true;
  f.accounts[0].casLogin = "jmartin";
  f.accounts[0].casPassword = "ent-pass";
  startSim(f);
  NativeAuth& a = auth();

  const NativeLoginResult byTicket = a.nativeLoginWithCASTicket(
      base_, casTicket(base_, "jmartin", "ent-pass"), "dev-cas", false, std::nullopt);
  EXPECT_EQ(byTicket.user.name, "M. MARTIN Julien");
  ASSERT_TRUE(byTicket.refreshInfo.has_value());
  // The CAS login was jmartin, but later reconnections need Pronote's own user name, so that is
  // the one returned.
  EXPECT_EQ(byTicket.refreshInfo->username, "demo");
  // No identifier was passed in, so the client has to supply one itself.
  EXPECT_FALSE(byTicket.refreshInfo->navigatorIdentifier.empty());

  // The page Pronote shows after the ENT sign-in, captured as text.
  auto pageFetcher = createCookieFetcher();
  FetcherRequest req;
  // Fetches a second ticket, as the first has gone into the sign-in above.
  req.url = base_ + "professeur.html?ticket=" + casTicket(base_, "jmartin", "ent-pass");
  const std::string page = pageFetcher->fetch(req).content;
  // The page text stands in for the ticket, and this time the caller supplies the navigator
  // identifier.
  const NativeLoginResult byPage =
      a.nativeLoginWithCAS(base_, page, "dev-cas", true, std::string("nav-identifier-1234"));
  EXPECT_EQ(byPage.user.name, "M. MARTIN Julien");
  // The session keeps its address without the final slash that base_ ends with.
  EXPECT_EQ(byPage.session->information->url + "/", base_);

  // A page that is not Pronote's, such as the ENT's own portal, gives a definite error.
  EXPECT_EQ(kindOf([&] {
              a.nativeLoginWithCAS(base_, "<html>ENT portal</html>", "d", true, std::nullopt);
            }),
            "PageUnavailableError");
}

}  // namespace
}  // namespace ardelle::pronote
