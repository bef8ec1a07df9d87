// The assistant's tools: definitions as sent to the model, argument aliases,
// each tool's error objects and the choice of failure message.
#include <gtest/gtest.h>

#include "core/assistant/tool_definitions.hpp"
#include "core/assistant/tool_executor.hpp"
#include "core/pronote/answer_reader.hpp"
#include "core/pronote/errors.hpp"
#include "core/teacher/fake_pronote_server.hpp"

namespace ardelle::assistant {
namespace {

using teacher::testing::FakePronoteServer;

// Compares the first tool as exact text, so a change in member order, wording or the empty
// `required` list shows up. Tools 5 and 7 are list_discussions and send_message; moving an entry
// in the table breaks these indices too.
TEST(ToolDefinitions, NineToolsInOrderWithTheirTexts) {
  const Json& tools = toolDefinitions();
  std::vector<std::string> names;
  for (const auto& t : tools) {
    names.push_back(t["function"]["name"]);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"get_timetable", "get_classes", "get_grades",
                                             "get_bulletin", "get_students", "list_discussions",
                                             "read_discussion", "send_message", "get_resources"}));
  EXPECT_EQ(
      tools[0].dump(),
      R"({"type":"function","function":{"name":"get_timetable","description":"Récupère l'emploi du temps pour une date donnée","parameters":{"type":"object","properties":{"date":{"type":"string","description":"Date au format YYYY-MM-DD. Par défaut aujourd'hui."}},"required":[]}}})");
  EXPECT_EQ(tools[7]["function"]["parameters"]["required"], (Json{"subject", "content"}));
  EXPECT_EQ(tools[5]["function"]["parameters"]["properties"]["limit"]["type"], "number");
  EXPECT_EQ(toolStatusText("send_message"), "Envoi du message...");
  EXPECT_EQ(toolStatusText("other"), "Traitement en cours...");
}

// Member order matters: the service refers to the registry and the executor to the service, so
// each must be built after what it uses and destroyed before it.
struct ToolsTest : ::testing::Test {
  std::shared_ptr<FakePronoteServer> server = std::make_shared<FakePronoteServer>();
  pronote::SessionRegistry registry;
  data::DataService service{registry};
  ToolExecutor tools{service};

  // Gives each test an active session, without which run() throws. ToolsNoSession therefore does
  // without this fixture.
  void SetUp() override {
    registry.registerSession(teacher::testing::fakeSession(server), "M. Martin", "", "p1");
  }
  // Fills the class cache the way the screens would, then forgets the request.
  void cacheClasses(const Json& classes) {
    server->onData("listeClassesGroupes", {{"listeClassesGroupes", {{"V", classes}}}});
    service.fetchClasses();
    // Without this the class request would stay in functions() and spoil the checks on what a tool
    // asked for.
    server->clear();
  }
  // Goes through the JSON text and parses it back, so the tests see what the model receives.
  Json call(const std::string& name, const Json& args = Json::object()) {
    return Json::parse(tools.executeTool(name, args));
  }
};

TEST(ToolsNoSession, OnlyTheMissingSessionEscapes) {
  pronote::SessionRegistry empty;
  data::DataService service(empty);
  ToolExecutor tools(service);
  EXPECT_THROW(tools.executeTool("get_classes", Json::object()), data::NoActiveSessionError);
}

TEST_F(ToolsTest, ArgumentErrorsNeedNoRequest) {
  // Two classes, so that get_bulletin can't fall back on a single one and has to report that the
  // class is unknown.
  cacheClasses({{{"N", "C1"}, {"G", 1}, {"L", "4A"}}, {{"N", "C2"}, {"G", 1}, {"L", "2nde 1"}}});
  EXPECT_EQ(call("get_bulletin", {{"student", "Alice"}}),
            (Json{{"error", true}, {"message", "Impossible de déterminer la classe de l'élève."}}));
  // Covers two rules at once: "eleve" is folded into "student", and an empty text counts as
  // absent.
  EXPECT_EQ(call("get_bulletin", {{"eleve", ""}})["message"], "Paramètre 'student' requis.");
  EXPECT_EQ(call("get_grades", {{"class", ""}}), (Json{{"error", true},
                                                       {"message", "Paramètre 'class' requis."},
                                                       {"availableClasses", {"4A", "2nde 1"}}}));
  EXPECT_EQ(call("get_students", {{"classe", "6Z"}})["message"], "Classe \"6Z\" introuvable.");
  // An answer without discussions, so the lookup finds nothing and read_discussion reports it.
  server->onData("ListeMessagerie", Json::object());
  EXPECT_EQ(call("read_discussion"), (Json{{"error", "Discussion introuvable"}}));
  EXPECT_EQ(call("fly"), (Json{{"error", true}, {"message", "Outil inconnu : \"fly\"."}}));
  // Only read_discussion had to fill the empty discussion list.
  EXPECT_EQ(server->functions(), std::vector<std::string>{"ListeMessagerie"});
}

// "2nde 12" is there because it begins with "2nde 1": matching on the start of the name could pick
// the wrong class. The count of 1 is the number of students returned, not the 35 in the argument.
TEST_F(ToolsTest, StudentsOfAClassNamedWithItsHeadcount) {
  cacheClasses(
      {{{"N", "C1"}, {"G", 1}, {"L", "2nde 1"}}, {{"N", "C2"}, {"G", 1}, {"L", "2nde 12"}}});
  server->onData("ListeEleves", {{"listeEleves", {{"V", {{{"N", "E1"}, {"L", "Alice"}}}}}}});
  EXPECT_EQ(
      call("get_students", {{"classe", "2nde 1 (35)"}}),
      (Json{{"class", "2nde 1"}, {"students", {{{"id", "E1"}, {"name", "Alice"}}}}, {"count", 1}}));
}

TEST_F(ToolsTest, DiscussionsByLimitAndBySubject) {
  // Four discussions, one more than the default limit, so a result of 3 shows that the default was
  // applied.
  Json items = Json::array();
  for (const auto* s : {"Sortie au musée", "Conseil de classe", "Réunion", "Voyage"}) {
    items.push_back({{"estUneDiscussion", true},
                     {"objet", s},
                     {"libelleDate", "14h00"},
                     {"messagePourParticipants", {{"V", {{"N", std::string("K-") + s}}}}},
                     {"listePossessionsMessages", {{"V", Json::array()}}}});
  }
  server->onData("ListeMessagerie", {{"listeMessagerie", {{"V", items}}}});
  // These values reach the default by different paths: 0 and -2 are below 1, "beaucoup" makes stod
  // throw, and null is dropped by Arguments.
  for (Json limit : {Json(0), Json(-2), Json("beaucoup"), Json(nullptr)}) {
    EXPECT_EQ(call("list_discussions", {{"limit", limit}}).size(), 3u) << limit.dump();
  }
  EXPECT_EQ(call("list_discussions", {{"limit", "2"}}).size(), 2u);
  EXPECT_FALSE(call("list_discussions")[0].contains("possessions"));
  server->onData("ListeMessages", Json::object());
  // "le" is too short to be a keyword, which leaves "conseil", matched without regard to case.
  EXPECT_EQ(call("read_discussion", {{"subject", "le CONSEIL"}})["subject"], "Conseil de classe");
  EXPECT_EQ(server->last("ListeMessages").data["marquerCommeLu"], true);
  // Both words are too short, so no keyword is left. The condition then holds for every discussion
  // and the first one is returned.
  EXPECT_EQ(call("read_discussion", {{"subject", "de la"}})["subject"], "Sortie au musée");
  // The subject matches "Voyage", so the call gets past the lookup and stops at the missing
  // content, before sending.
  EXPECT_EQ(call("send_message", {{"subject", "voyage"}}),
            (Json{{"error", "Contenu du message requis"}}));
}

TEST_F(ToolsTest, FailuresBecomeMessagesForTheModel) {
  // The lesson lacks its date, so reading the timetable fails; the model gets the message about
  // the account type, not the internal error.
  server->onData("PageEmploiDuTemps", {{"ListeCours", {{{"N", "X"}}}}});  // no DateDuCours
  EXPECT_EQ(call("get_timetable", {{"date", "2025-01-13"}})["message"],
            "L'outil \"get_timetable\" n'est pas disponible pour ce type de compte.");
  // An exception_ptr keeps the exception's real type, which failureMessage needs for its
  // dynamic_cast. A copy held as std::exception would lose the kind.
  struct Case {
    std::exception_ptr error;
    const char* message;
  };
  // One case for each outcome: an expired session, an unreadable answer known only by its text,
  // and an unclassified error whose message is passed on.
  const std::vector<Case> cases = {
      {std::make_exception_ptr(pronote::SessionExpiredError()),
       "La session Pronote a expiré. Reconnectez-vous."},
      {std::make_exception_ptr(std::runtime_error("Cannot read properties (reading 'N')")),
       "L'outil \"t\" n'est pas disponible pour ce type de compte."},
      {std::make_exception_ptr(std::runtime_error("boom")), "Erreur : boom"},
  };
  for (const auto& c : cases) {
    try {
      std::rethrow_exception(c.error);
    } catch (const std::exception& e) {
      EXPECT_EQ(failureMessage("t", e), c.message);
    }
  }
}

}  // namespace
}  // namespace ardelle::assistant
