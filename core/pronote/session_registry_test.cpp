#include "core/pronote/session_registry.hpp"

#include <gtest/gtest.h>

#include "core/pronote/presence.hpp"
#include "core/pronote/test_fakes.hpp"

namespace ardelle::pronote {
namespace {

using namespace std::chrono_literals;

SessionPtr newSession() {
  return createSessionHandle(std::make_shared<testing::ScriptedFetcher>());
}

// A keep-alive that never fires during the test, to see it stopped.
SessionPtr withKeepAlive() {
  SessionPtr s = newSession();
  startPresenceInterval(s, 1h);
  return s;
}

TEST(SessionRegistry, RegistersAdoptsActivatesAndRemoves) {
  SessionRegistry r;
  EXPECT_FALSE(r.hasAnySession());
  EXPECT_THROW(r.getActiveSession(), RegistryError);
  try {
    r.activateSession("p9");
  } catch (const RegistryError& e) {
    EXPECT_STREQ(e.what(), "Pas de session pour le profil p9");
  }

  const SessionPtr a = withKeepAlive();
  r.registerSession(a, std::string("Mme A"));
  EXPECT_EQ(r.activeKey(), "__default__");
  r.adoptDefaultSession("pa");
  EXPECT_EQ(r.activeKey(), "pa");
  EXPECT_FALSE(r.hasSession(std::string("__default__")));

  // A sign-in without a profile does not take the active place from one.
  const SessionPtr b = withKeepAlive();
  r.registerSession(b);
  EXPECT_EQ(r.activeKey(), "pa");
  r.adoptDefaultSession("pb");
  EXPECT_EQ(r.activeKey(), "pa");
  r.activateSession("pb");
  EXPECT_EQ(r.getActiveSession(), b);
  EXPECT_EQ(r.keys(), (std::vector<std::string>{"pa", "pb"}));

  // Removing the active entry activates the first remaining one and stops
  // the removed session's keep-alive.
  r.removeSession("pb");
  EXPECT_FALSE(b->presence);
  EXPECT_EQ(r.getActiveSession(), a);
  EXPECT_EQ(r.activeEntry()->userName, "Mme A");

  r.clearSessions();
  EXPECT_FALSE(a->presence);
  EXPECT_FALSE(r.hasSession());
  EXPECT_FALSE(r.hasAnySession());
}

TEST(SessionRegistry, EveryRegistrationIsANewEntryAndLeavingEntriesAreReported) {
  SessionRegistry r;
  std::vector<std::uint64_t> gone;
  const auto subscription = r.addEntryGoneListener([&](std::uint64_t id) { gone.push_back(id); });
  const SessionPtr old = withKeepAlive();
  r.registerSession(old, {}, {}, std::string("p1"));
  const std::uint64_t first = r.activeEntry()->id;
  const SessionPtr renewed = withKeepAlive();
  r.registerSession(renewed, {}, {}, std::string("p1"));
  EXPECT_FALSE(old->presence);
  EXPECT_TRUE(renewed->presence);
  const std::uint64_t second = r.activeEntry()->id;
  EXPECT_NE(second, first);
  EXPECT_FALSE(r.hasEntry(first));
  EXPECT_EQ(gone, (std::vector<std::uint64_t>{first}));

  // Adoption moves the entry, id and all; the entry it replaces leaves.
  r.registerSession(withKeepAlive());  // under the default key; p1 stays active
  r.activateSession(SessionRegistry::kDefaultKey);
  const std::uint64_t adopted = r.activeEntry()->id;
  r.adoptDefaultSession("p1");  // the default was active, so p1 now is
  EXPECT_EQ(r.activeKey(), "p1");
  EXPECT_EQ(r.activeEntry()->id, adopted);
  EXPECT_EQ(gone, (std::vector<std::uint64_t>{first, second}));

  r.registerSession(withKeepAlive(), {}, {}, std::string("p2"));
  const std::uint64_t third = r.activeEntry()->id;
  r.removeSession("p2");
  EXPECT_EQ(gone.back(), third);
  r.clearSessions();
  EXPECT_EQ(gone.back(), adopted);
  EXPECT_FALSE(r.hasEntry(adopted));

  r.removeEntryGoneListener(subscription);
  r.registerSession(withKeepAlive());
  r.clearSessions();
  EXPECT_EQ(gone.size(), 4u);
}

TEST(PresenceTimer, SendsThroughTheQueueAndStopsWhenTheSessionGoes) {
  auto fetcher = std::make_shared<testing::ScriptedFetcher>();
  for (int i = 0; i < 100; ++i) {
    fetcher->thenFail("error sending request: offline");
  }
  SessionPtr s = createSessionHandle(fetcher);
  SessionInformation info;
  info.url = "http://h/pronote";
  s->information = info;
  s->instance = InstanceParameters{};
  s->instance->version = {2023, 0, 0};
  startPresenceInterval(s, 10ms);
  // Failures are logged, not thrown: the timer keeps going.
  const auto end = std::chrono::steady_clock::now() + 30s;
  while (s->presence->ticks() < 3 && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_GE(s->presence->ticks(), 3u);
  const std::string url = fetcher->seen().at(0).url;
  EXPECT_NE(url.find("/appelfonction/8/0/"), std::string::npos);
  // Dropping the last owner ends the timer thread without a hang.
  std::weak_ptr<PronoteSession> weak = s;
  s.reset();
  EXPECT_TRUE(weak.expired());
}

}  // namespace
}  // namespace ardelle::pronote
