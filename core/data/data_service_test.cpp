// Lookups, screen data and the data service over a registry holding a fake
// instance's session: caches fill once, names resolve, errors read in French.
#include <gtest/gtest.h>

#include <cmath>

#include "core/data/data_service.hpp"
#include "core/data/lookups.hpp"
#include "core/data/screen_data.hpp"
#include "core/teacher/fake_pronote_server.hpp"

namespace ardelle::data {
namespace {

using teacher::testing::FakePronoteServer;
using teacher::testing::wallClock;

Json refs(std::initializer_list<std::pair<const char*, const char*>> list) {
  Json out = Json::array();
  for (const auto& [id, label] : list) {
    out.push_back({{"N", id}, {"G", 1}, {"L", label}});
  }
  return out;
}

TEST(Lookups, FindEntityByNameTakesTheFirstTestAnyLabelPasses) {
  struct Case {
    Json references;
    const char* name;
    std::optional<std::string> id;
  };
  // In the first row the folded name "3 a" equals neither "3a" nor "3 a bis", but the second label
  // contains it, so id 2 wins before the space-free comparison could pick id 1.
  const std::vector<Case> cases = {
      {refs({{"1", "3A"}, {"2", "3 A bis"}}), "3 A", "2"},  // containment before spaces
      {refs({{"1", "3A"}}), "3 a", "1"},                    // spaces ignored last
      {refs({{"1", "4B"}, {"2", "4b"}}), "4B", "1"},        // first in list order
      {refs({{"1", "Maths"}}), "maths 4A", "1"},            // the name holds the label
      {refs({{"1", "ÉLÈVES"}}), "élèves", "1"},             // accented capitals fold
      {refs({{"1", "6C"}}), "5D", std::nullopt},
  };
  for (const auto& c : cases) {
    auto found = findEntityByName(c.references, c.name);
    EXPECT_EQ(found ? std::optional(found->at("N").get<std::string>()) : std::nullopt, c.id)
        << c.name;
  }
}

TEST(Lookups, ResolvePeriod) {
  // The gap from 30 November to 9 December leaves dates that no period covers, which the fallback
  // cases below need.
  const std::vector<pronote::Period> periods = {
      {"P1", 2, "Trimestre 1", wallClock(2024, 9, 2), wallClock(2024, 11, 30)},
      {"P2", 2, "Trimestre 2", wallClock(2024, 12, 9), wallClock(2025, 3, 8)},
  };
  auto id = [&](const std::optional<std::string>& name, teacher::DateTime now) {
    auto p = resolvePeriod(periods, name, now);
    return p ? p->id : "none";
  };
  EXPECT_EQ(id("trimestre 2", wallClock(2024, 10, 1)), "P2");
  EXPECT_EQ(id(std::nullopt, wallClock(2024, 10, 1)), "P1");
  EXPECT_EQ(id(std::nullopt, wallClock(2024, 12, 4)), "P1");  // between: the last ended
  EXPECT_EQ(id(std::nullopt, wallClock(2024, 8, 1)), "P1");   // before the first
  // An unknown name is no error: the date decides instead, and by 1 June 2025 both periods have
  // ended, so the later one in the list is taken.
  EXPECT_EQ(id("Semestre 9", wallClock(2025, 6, 1)), "P2");
  EXPECT_FALSE(resolvePeriod({}, std::nullopt, wallClock(2025, 1, 1)));
}

TEST(ScreenData, DatesInParisFormAndInternalMembersLeftOut) {
  // Only the value made by dateToJson should change on the way out. The string under "text" looks
  // like a date but must come back untouched, and NaN must survive as a number. The "cache" and
  // "possessions" members are dropped even inside a nested list.
  const Json record = {{"date", teacher::dateToJson(wallClock(2025, 1, 15, 14, 30))},
                       {"list", {{{"cache", 1}, {"possessions", 2}, {"keep", std::nan("")}}}},
                       {"text", "2025-01-15T14:30:00"}};
  const Json screen = serializeForScreens(record);
  EXPECT_EQ(screen["date"], "15/01/2025 14:30");
  EXPECT_EQ(screen["list"][0].size(), 1u);
  EXPECT_TRUE(std::isnan(screen["list"][0]["keep"].get<double>()));
  EXPECT_EQ(screen["text"], "2025-01-15T14:30:00");
}

TEST(ArgumentDates, DaysAreMidnightUtcReadInParis) {
  // Whatever the machine's zone: midnight UTC is 01:00 in Paris in winter.
  EXPECT_EQ(readDateArgument("2025-01-13"), wallClock(2025, 1, 13, 1));
  // Without a zone suffix, a date with a time is taken as Paris wall-clock time. With Z it is UTC,
  // two hours behind Paris in July, so 08:15 becomes 10:15.
  EXPECT_EQ(readDateArgument("2025-07-13T08:15"), wallClock(2025, 7, 13, 8, 15));
  EXPECT_EQ(readDateArgument("2025-07-13T08:15:00Z"), wallClock(2025, 7, 13, 10, 15));
  EXPECT_THROW(readDateArgument("13/01/2025"), DataError);
}

// The service refers to the registry, so it is declared after it: members are destroyed in reverse
// order, and the registry outlives the service.
struct DataServiceTest : ::testing::Test {
  std::shared_ptr<FakePronoteServer> server = std::make_shared<FakePronoteServer>();
  pronote::SessionRegistry registry;
  DataService service{registry};

  void SetUp() override {
    registry.registerSession(teacher::testing::fakeSession(server), "M. Martin", "", "p1");
    // "4A" is both the label of class C1 and the id of the second class, so a test can tell a
    // lookup by id from one by name.
    server->onData(
        "listeClassesGroupes",
        {{"listeClassesGroupes",
          {{"V", {{{"N", "C1"}, {"L", "4A"}}, {{"N", "4A"}, {"L", "4A bis"}, {"G", 2}}}}}}});
  }
  // Counts the requests the fake server received for one function, which is how the tests tell a
  // cached answer from a new request.
  int count(const std::string& function) const {
    int n = 0;
    for (const auto& f : server->functions()) {
      n += f == function ? 1 : 0;
    }
    return n;
  }
};

TEST(DataServiceNoSession, EveryOperationNeedsAnActiveSession) {
  pronote::SessionRegistry empty;
  DataService service(empty);
  try {
    service.fetchClasses();
    FAIL();
  } catch (const NoActiveSessionError& e) {
    EXPECT_STREQ(e.what(), "Pas de session Pronote active");
  }
}

TEST_F(DataServiceTest, ClassesAreAskedOnceAndAnIdWinsOverAName) {
  const Json classes = service.fetchClasses();
  service.fetchClasses();
  EXPECT_EQ(count("listeClassesGroupes"), 1);
  EXPECT_EQ(classes[1], (Json{{"id", "4A"}, {"name", "4A bis"}, {"kind", 2}}));
  server->onData("ListeServices", {{"services", {{"V", {{{"N", "S1"}, {"L", "MATHS"}}}}}}});
  service.fetchServices("4A", std::nullopt);  // the id "4A", not the name "4A"
  // Had the name been tried first, the label "4A" would have matched and the request would carry
  // C1.
  EXPECT_EQ(server->last("ListeServices").data["Ressource"]["N"], "4A");
  try {
    service.fetchStudents("6Z", std::nullopt);
    FAIL();
  } catch (const DataError& e) {
    EXPECT_STREQ(e.what(), "Classe \"6Z\" introuvable");
  }
}

TEST_F(DataServiceTest, CachesBelongToTheirRegistryEntryAndGoWithIt) {
  service.fetchClasses();
  // Held weakly, since a shared pointer here would keep the caches alive and the expiry check
  // below could not pass.
  const std::weak_ptr<SessionCaches> first = service.active().caches;
  // A second account has its own caches; switching back finds the first's.
  registry.registerSession(teacher::testing::fakeSession(server), "Mme B", "", "p2");
  service.fetchClasses();
  registry.activateSession("p1");
  service.fetchClasses();
  // Three fetches but two requests: one for p1, one for p2, and none after the switch back to p1.
  EXPECT_EQ(count("listeClassesGroupes"), 2);
  EXPECT_EQ(service.cachedSessionCount(), 2u);

  // A reconnection of p1 starts empty, and the old caches are gone.
  registry.registerSession(teacher::testing::fakeSession(server), "M. Martin", "", "p1");
  EXPECT_TRUE(first.expired());
  service.fetchClasses();
  EXPECT_EQ(count("listeClassesGroupes"), 3);
  registry.removeSession("p2");
  EXPECT_EQ(service.cachedSessionCount(), 1u);
  registry.clearSessions();
  EXPECT_EQ(service.cachedSessionCount(), 0u);
}

TEST_F(DataServiceTest, GradesNeedAServiceWhenThereIsNotExactlyOne) {
  // An empty list is "not exactly one" service too, and it gives the same message as several
  // services would.
  server->onData("ListeServices", {{"services", {{"V", Json::array()}}}});
  try {
    service.fetchGrades("C1", std::nullopt, std::nullopt);
    FAIL();
  } catch (const DataError& e) {
    EXPECT_STREQ(e.what(), "Paramètre service requis (plusieurs services disponibles)");
  }
  server->onData("ListeServices", {{"services", {{"V", {{{"N", "S2"}, {"L", "SVT"}}}}}}});
  server->onData("PageNotes",
                 {{"listeEleves", {{"_T", 24}, {"V", {{{"N", "E1"}, {"L", "Alice"}}}}}}});
  service.fetchGrades("4A bis", std::nullopt, "Trimestre 2");
  const auto sent = server->last("PageNotes");
  EXPECT_EQ(sent.data["service"], (Json{{"N", "S2"}, {"G", 0}, {"L", "SVT"}}));
  EXPECT_EQ(sent.data["periode"]["N"], "P2");
  // The page's students now stand for the class: no ListeEleves request.
  server->onData("PageBulletins", Json::object());
  // Alice is the only student the PageNotes answer held, so looking up "Zoé" must fail without
  // another list being requested.
  EXPECT_THROW(service.fetchBulletin("Zoé", "4A bis", std::nullopt), DataError);
  EXPECT_EQ(count("ListeEleves"), 0);
}

TEST_F(DataServiceTest, PeriodsAreIsoTextsAndMissingDiscussionsAreReported) {
  const Json periods = service.fetchPeriods();
  // The instants are Paris midnights written in UTC: 2 September 00:00 is 22:00 the day before in
  // summer time, and 30 November 00:00 is 23:00 the day before in winter time.
  EXPECT_EQ(periods[0], (Json{{"name", "Trimestre 1"},
                              {"start", "2024-09-01T22:00:00.000Z"},
                              {"end", "2024-11-29T23:00:00.000Z"}}));
  try {
    // Nothing has read the discussion list in this test, so even index 0 refers to no discussion.
    service.fetchDiscussionMessagesByIndex(0);
    FAIL();
  } catch (const DataError& e) {
    EXPECT_STREQ(e.what(), "Discussion introuvable dans le cache");
  }
}

}  // namespace
}  // namespace ardelle::data
