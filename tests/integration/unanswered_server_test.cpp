// A Pronote server that takes a request and never answers, through the real
// HTTP stack against pronote-sim's stall fault: the request fails within the
// transport's limit, a sign-out does not wait for it, and another session
// keeps working meanwhile.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "core/pronote/channel.hpp"
#include "core/pronote/encodings.hpp"
#include "core/pronote/native_auth.hpp"
#include "sim/server.hpp"

namespace ardelle::pronote {
namespace {

using namespace std::chrono_literals;

// Hang guards only: the machine is shared and may be slow.
constexpr auto kGuard = 30s;

class UnansweredServer : public ::testing::Test {
 protected:
  void SetUp() override { sim_.start(0); }
  void useStallLimit(std::chrono::milliseconds stall) {
    NativeAuthOptions o;
    o.registry = &registry_;
    o.makeTransport = [stall] {
      return createCookieFetcher({}, nullptr, TransportLimits{5s, stall});
    };
    auth_ = std::make_unique<NativeAuth>(o);
  }
  void TearDown() override {
    registry_.clearSessions();
    sim_.stop();
  }

  SessionPtr signIn(const std::string& profileId) {
    const NativeLoginResult r =
        auth_->nativeLoginCredentials(sim_.baseUrl(), "demo", "demo", std::nullopt);
    registry_.adoptDefaultSession(profileId);
    return r.session;
  }

  // Makes the server hold the next Navigation, starts one on `session` and
  // returns once the server holds one of that session's (perhaps a
  // keep-alive's); the future holds the kind of the error it ends with.
  std::future<std::string> stallNavigation(const SessionPtr& session) {
    const std::int64_t id = session->information->id;
    auto arrived = [&] {
      for (const auto& r : sim_.requests()) {
        if (r.session == id && r.function == "Navigation" && r.accepted) {
          return true;
        }
      }
      return false;
    };
    sim_.clearRequests();
    sim_.injectFault(pronote_sim::Fault::parse("stall:Navigation:1"));
    auto outcome = std::async(std::launch::async, [session] { return kindOf(session); });
    const auto end = std::chrono::steady_clock::now() + kGuard;
    while (!arrived() && std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(arrived());
    return outcome;
  }

  static std::string kindOf(const SessionPtr& session) {
    try {
      navigate(*session, tab_location::kTimetable, tab_location::kPresence);
    } catch (const KindedError& e) {
      return e.kind();
    } catch (const std::exception& e) {
      return std::string("other: ") + e.what();
    }
    return "none";
  }

  pronote_sim::Server sim_{pronote_sim::Fixture::demo()};
  SessionRegistry registry_;
  std::unique_ptr<NativeAuth> auth_;
};

TEST_F(UnansweredServer, RequestFailsAfterTheStallLimitAndTheSessionThenReportsExpiry) {
  useStallLimit(1500ms);
  SessionPtr session = signIn("p1");
  auto outcome = stallNavigation(session);
  ASSERT_EQ(outcome.wait_for(kGuard), std::future_status::ready);
  EXPECT_EQ(outcome.get(), "TimeoutError");
  // Its order number can no longer match the server's: the screens are told
  // to reconnect.
  EXPECT_EQ(kindOf(session), "SessionExpiredError");
}

TEST_F(UnansweredServer, SignOutCancelsAStalledSessionWhileAnotherKeepsWorking) {
  useStallLimit(60s);  // longer than the guard: only a cancellation ends the wait in time
  SessionPtr stuck = signIn("stuck");
  SessionPtr healthy = signIn("healthy");
  // A keep-alive tick joins the stuck queue too; the sign-out must not wait
  // for it.
  startPresenceInterval(stuck, 50ms);
  auto outcome = stallNavigation(stuck);

  EXPECT_EQ(kindOf(healthy), "none");

  auto removal = std::async(std::launch::async, [&] { registry_.removeSession("stuck"); });
  ASSERT_EQ(removal.wait_for(kGuard), std::future_status::ready);
  ASSERT_EQ(outcome.wait_for(kGuard), std::future_status::ready);
  EXPECT_EQ(outcome.get(), "SessionClosedError");
  EXPECT_EQ(kindOf(stuck), "SessionClosedError");

  EXPECT_EQ(kindOf(healthy), "none");
  auto logout = std::async(std::launch::async, [&] { auth_->nativeLogout(); });
  ASSERT_EQ(logout.wait_for(kGuard), std::future_status::ready);
  EXPECT_FALSE(registry_.hasAnySession());
}

}  // namespace
}  // namespace ardelle::pronote
