/*
 * Sends calls through dispatch on small hand-made tables and compares the whole reply, which pins
 * the exact texts as well as the ok flag. The shared table counts body runs in an int owned by the
 * test, so one test can show that refused calls reach no handler and another that accepted ones
 * run once each. A further table of cases throws one exception per row from a body and checks the
 * kind it becomes.
 */
#include "core/bridge/command_table.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/common/errors.hpp"

namespace ardelle::bridge {
namespace {

// The handlers keep a reference to `ran`, so the int must outlive the returned table. The two
// throwing commands do not count their runs.
CommandTable sampleTable(int& ran) {
  CommandTable t;
  t.add({"fetchish",
         {{"url", ArgType::String},
          {"method", ArgType::String, true},
          {"headers", ArgType::HeaderPairs, true},
          {"maxRedirections", ArgType::UInt32, true}},
         [&ran](const Json& args, const CallContext&) {
           ++ran;
           return Json{{"url", args["url"]}};
         }});
  // Allowed for the ENT window alone, so the main window and the CLI are both refused.
  t.add({"ent_only",
         {},
         [&ran](const Json&, const CallContext&) {
           ++ran;
           return Json(nullptr);
         },
         access::kEnt});
  // This one and the next leave `allowed` at its default, kCore, which lets the tests call them as
  // Cli.
  t.add({"fails", {}, [](const Json&, const CallContext&) -> Json {
           throw KindedError("SessionExpiredError", "The session has expired");
         }});
  t.add({"throws_plain", {}, [](const Json&, const CallContext&) -> Json {
           throw PlainTextError("error sending request: refused");
         }});
  return t;
}

TEST(CommandTable, RefusesBeforeTheBodyRuns) {
  int ran = 0;
  const CommandTable t = sampleTable(ran);
  NullEventSink sink;
  struct Case {
    Origin origin;
    const char* cmd;
    Json args;
    const char* text;
  };
  // A braced list of pairs that start with a string becomes a JSON object, so {{"url", 5}} means
  // {"url":5}. The header rows spell out Json::array because {{"a", 1}} would turn into {"a":1}
  // and fail for not being an array, before its pair was looked at. The two maxRedirections rows
  // sit just outside both ends of the range: -1 and 4294967296.
  const std::vector<Case> cases = {
      {Origin::MainWindow, "nope", Json::object(), "unknown command `nope`"},
      {Origin::MainWindow, "fetchish", Json::object(),
       "command `fetchish`: missing argument `url`"},
      {Origin::MainWindow,
       "fetchish",
       {{"url", nullptr}},
       "command `fetchish`: missing argument `url`"},
      {Origin::MainWindow,
       "fetchish",
       {{"url", 5}},
       "command `fetchish`: argument `url` must be a string"},
      {Origin::MainWindow,
       "fetchish",
       {{"url", "x"}, {"maxRedirections", -1}},
       "command `fetchish`: argument `maxRedirections` must be an unsigned 32-bit integer"},
      {Origin::MainWindow,
       "fetchish",
       {{"url", "x"}, {"maxRedirections", 4294967296LL}},
       "command `fetchish`: argument `maxRedirections` must be an unsigned 32-bit integer"},
      {Origin::MainWindow,
       "fetchish",
       {{"url", "x"}, {"headers", Json::array({Json::array({"a"})})}},
       "command `fetchish`: argument `headers` must be a list of [name, value] string pairs"},
      {Origin::MainWindow,
       "fetchish",
       {{"url", "x"}, {"headers", Json::array({Json::array({"a", 1})})}},
       "command `fetchish`: argument `headers` must be a list of [name, value] string pairs"},
      {Origin::MainWindow, "fetchish", Json::array(),
       "command `fetchish`: arguments must be an object"},
      {Origin::EntWindow, "fetchish", {{"url", "x"}}, "command `fetchish` is not allowed here"},
      {Origin::MainWindow, "ent_only", Json::object(), "command `ent_only` is not allowed here"},
      {Origin::Cli, "ent_only", Json::object(), "command `ent_only` is not allowed here"},
  };
  for (const auto& c : cases) {
    Reply r = t.dispatch(c.origin, c.cmd, c.args, sink);
    EXPECT_FALSE(r.ok) << c.cmd;
    // Comparing with a JSON string also shows that a refusal is plain text and not a {kind,
    // message} object.
    EXPECT_EQ(r.value, Json(c.text)) << c.cmd;
  }
  // Looked at after the whole loop: a single body run in any row would make it non-zero.
  EXPECT_EQ(ran, 0);
}

TEST(CommandTable, RunsValidCallsAndMapsErrors) {
  int ran = 0;
  const CommandTable t = sampleTable(ran);
  NullEventSink sink;
  // The null `method` is optional and passes as absent, and 0 is the lowest value a UInt32
  // argument takes.
  Reply ok = t.dispatch(Origin::MainWindow, "fetchish",
                        {{"url", "http://x"}, {"method", nullptr}, {"maxRedirections", 0}}, sink);
  EXPECT_TRUE(ok.ok);
  EXPECT_EQ(ok.value, (Json{{"url", "http://x"}}));
  // Null arguments are accepted here because the command declares none.
  EXPECT_TRUE(t.dispatch(Origin::EntWindow, "ent_only", nullptr, sink).ok);
  // One run from `fetchish` and one from `ent_only`.
  EXPECT_EQ(ran, 2);

  Reply kinded = t.dispatch(Origin::Cli, "fails", Json::object(), sink);
  EXPECT_FALSE(kinded.ok);
  EXPECT_EQ(kinded.value,
            (Json{{"kind", "SessionExpiredError"}, {"message", "The session has expired"}}));

  Reply plain = t.dispatch(Origin::Cli, "throws_plain", Json::object(), sink);
  EXPECT_EQ(plain.value, Json("error sending request: refused"));
}

// Whatever a body throws reaches the page as a kind of the catalogue, and the
// JSON library's texts (which quote their input) never do.
TEST(CommandTable, GivesEveryOtherExceptionAKind) {
  struct Case {
    // Called inside the handler, so what it throws has to pass dispatch's catch clauses.
    std::function<void()> raise;
    const char* kind;
    const char* message;
  };
  const std::vector<Case> cases = {
      {[] { throw std::invalid_argument("vault_seal: missing argument `code`"); },
       "MalformedDataError", "command `body` failed: vault_seal: missing argument `code`"},
      {[] { (void)std::stoi("x"); }, "MalformedDataError", "command `body` failed: stoi"},
      {[] {
         // The text ends inside the string value, so parse throws an error whose own message
         // quotes what it had read.
         const Json parsed = Json::parse(R"({"password":"hunter2)");
         static_cast<void>(parsed);
       },
       "MalformedDataError", "command `body` met malformed JSON data"},
      {[] {
         (void)Json{{"password", "hunter2"}}.at("password").get<int>();
       },
       "MalformedDataError", "command `body` met malformed JSON data"},
      {[] { throw std::runtime_error("decryption failed (bad padding)"); }, "InternalError",
       "command `body` failed: decryption failed (bad padding)"},
      {[] { throw 42; }, "InternalError", "command `body` failed"},
  };
  NullEventSink sink;
  for (const auto& c : cases) {
    // Each row needs a fresh table, since add refuses a second command called `body`. The handler
    // refers to `c`, which lives as long as this pass of the loop.
    CommandTable t;
    t.add({"body", {}, [&c](const Json&, const CallContext&) -> Json {
             c.raise();
             return nullptr;
           }});
    const Reply r = t.dispatch(Origin::Cli, "body", Json::object(), sink);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.value, (Json{{"kind", c.kind}, {"message", c.message}})) << c.message;
    // The whole reply is searched, so quoted input would be found in any member, not just in the
    // message.
    EXPECT_EQ(r.value.dump().find("hunter2"), std::string::npos);
  }
}

TEST(CommandTable, RefusesANameRegisteredTwice) {
  CommandTable t;
  const Handler body = [](const Json&, const CallContext&) { return Json(nullptr); };
  t.add({"app_settings", {}, body});
  EXPECT_THROW(t.add({"app_settings", {}, body}), std::logic_error);
  // names() without a mask covers all three origins; the single entry shows that the refused add
  // left nothing behind.
  EXPECT_EQ(t.names(), std::vector<std::string>{"app_settings"});
}

}  // namespace
}  // namespace ardelle::bridge
