// ENT attempts without a window: one result per window, replaced windows
// silent, start addresses.
#include "host/cas_attempts.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "core/common/errors.hpp"

namespace ardelle::host {
namespace {

// Plays the host: a window's destruction emits the cancellation through its
// latch; a capture emits through the current window's latch.
struct Harness {
  CasAttempts attempts;
  std::vector<Json> emitted;

  std::shared_ptr<ResultLatch> open(std::uint64_t id) { return attempts.begin(id); }
  bool capture(std::uint64_t id, const Json& result) {
    auto latch = attempts.latchOf(id);
    return latch && latch->settle([&] { emitted.push_back(result); });
  }
  void destroy(std::uint64_t id, const std::shared_ptr<ResultLatch>& latch) {
    latch->settle([&] { emitted.push_back(casCancelledResult()); });
    attempts.end(id);
  }
};

TEST(CasAttempts, EachWindowEndsWithExactlyOneResult) {
  {
    SCOPED_TRACE("a capture, then the window closes after it");
    Harness h;
    auto latch = h.open(1);
    EXPECT_TRUE(h.capture(1, casSessionResult("<html>")));
    EXPECT_FALSE(h.capture(1, casTicketResult("ST-1")));  // a second report changes nothing
    h.destroy(1, latch);
    ASSERT_EQ(h.emitted.size(), 1U);
    EXPECT_EQ(h.emitted[0]["html"], "<html>");
    EXPECT_EQ(h.attempts.current(), 0U);
  }
  {
    SCOPED_TRACE("the teacher closes the window");
    Harness h;
    auto latch = h.open(1);
    h.destroy(1, latch);
    ASSERT_EQ(h.emitted.size(), 1U);
    EXPECT_EQ(h.emitted[0], casCancelledResult());
    EXPECT_FALSE(h.capture(1, casSessionResult("late")));
  }
}

TEST(CasAttempts, AReplacedWindowNeverEndsTheNewAttempt) {
  Harness h;
  auto old = h.open(1);
  auto fresh = h.open(2);
  // The old window goes after the new attempt began: its cancellation and any
  // late capture of its pages are withheld.
  h.destroy(1, old);
  EXPECT_FALSE(h.capture(1, casSessionResult("old page")));
  EXPECT_TRUE(h.emitted.empty());
  EXPECT_EQ(h.attempts.current(), 2U);
  EXPECT_TRUE(h.capture(2, casSessionResult("new page")));
  h.destroy(2, fresh);
  ASSERT_EQ(h.emitted.size(), 1U);
  EXPECT_EQ(h.emitted[0]["html"], "new page");
  // No ENT window at all (id 0): nothing to report to.
  EXPECT_FALSE(h.capture(0, casTicketResult("ST-2")));
}

TEST(CasAttempts, TheLatchLetsOneOfManyRacingOutcomesThrough) {
  ResultLatch latch;
  std::atomic<int> emitted{0};
  std::vector<std::thread> threads;
  threads.reserve(8);
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&] {
      for (int k = 0; k < 100; ++k) {
        latch.settle([&] { ++emitted; });
      }
    });
  }
  for (auto& t : threads) {
    t.join();
  }
  EXPECT_EQ(emitted.load(), 1);
  EXPECT_TRUE(latch.settled());
}

TEST(CasAttempts, StartAddressLosesEveryTrailingSlash) {
  const std::pair<const char*, const char*> cases[] = {
      {"https://ent.example/pronote/", "https://ent.example/pronote/professeur.html"},
      {"https://ent.example/pronote///", "https://ent.example/pronote/professeur.html"},
      {"http://127.0.0.1:8080/pronote", "http://127.0.0.1:8080/pronote/professeur.html"},
  };
  for (const auto& [given, start] : cases) {
    EXPECT_EQ(casStartUrl(given), start) << given;
  }
  for (const char* bad : {"", "///", "pas une adresse"}) {
    try {
      (void)casStartUrl(bad);
      ADD_FAILURE() << "accepted: " << bad;
    } catch (const PlainTextError& e) {
      EXPECT_NE(std::string(e.what()), "") << bad;
    }
  }
}

TEST(CasAttempts, ResultsHaveThreeMembersInOrderAndOneValue) {
  EXPECT_EQ(casSessionResult("<p>").dump(), R"({"html":"<p>","ticket":null,"error":null})");
  EXPECT_EQ(casTicketResult("ST-9").dump(), R"({"html":null,"ticket":"ST-9","error":null})");
  EXPECT_EQ(casCancelledResult().dump(),
            R"({"html":null,"ticket":null,"error":"Authentification annulée"})");
}

}  // namespace
}  // namespace ardelle::host
