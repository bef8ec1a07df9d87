/*
 * Runs `raw_fetch` through the command table's dispatch against a RawServer that records what
 * arrives. One test checks that ill-typed arguments and a window without access are refused with
 * no request made, the other checks the JSON and the error text a caller gets back.
 */
#include "core/http/http_commands.hpp"

#include <gtest/gtest.h>

#include "core/http/raw_test_server.hpp"

namespace ardelle::http {
namespace {

using bridge::Origin;

// A fresh table with just this command, so the tests share no registrations.
bridge::CommandTable table() {
  bridge::CommandTable t;
  registerHttpCommands(t);
  return t;
}

TEST(RawFetchCommand, IllTypedArgumentsAreRefusedBeforeAnyRequest) {
  // A server that would record any request reaching it.
  testing::RawServer server({"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"});
  const auto t = table();
  bridge::NullEventSink sink;
  // The texts must match exactly. -1 fails as a negative number, the pair with 1 because a name
  // must be a string, and the list of three because it is not a pair.
  const std::vector<std::pair<Json, std::string>> cases = {
      {{{"url", 5}}, "command `raw_fetch`: argument `url` must be a string"},
      {Json::object(), "command `raw_fetch`: missing argument `url`"},
      {{{"url", server.url()}, {"maxRedirections", -1}},
       "command `raw_fetch`: argument `maxRedirections` must be an unsigned 32-bit integer"},
      {{{"url", server.url()}, {"headers", Json::array({Json::array({1, "a"})})}},
       "command `raw_fetch`: argument `headers` must be a list of [name, value] string pairs"},
      {{{"url", server.url()}, {"headers", Json::array({Json::array({"a", "b", "c"})})}},
       "command `raw_fetch`: argument `headers` must be a list of [name, value] string pairs"},
      {{{"url", server.url()}, {"body", Json::object()}},
       "command `raw_fetch`: argument `body` must be a string"},
  };
  for (const auto& [args, text] : cases) {
    SCOPED_TRACE(args.dump());
    const auto reply = t.dispatch(Origin::MainWindow, "raw_fetch", args, sink);
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.value, text);
  }
  // The ENT window may not use it either.
  EXPECT_FALSE(t.dispatch(Origin::EntWindow, "raw_fetch", {{"url", server.url()}}, sink).ok);
  EXPECT_TRUE(server.requests().empty());
}

TEST(RawFetchCommand, AnswersTheResponseObjectOrAPlainErrorText) {
  const std::string answer =
      "HTTP/1.1 302 Found\r\nLocation: /next\r\nSet-Cookie: a=1\r\nSet-Cookie: b=2\r\n"
      "Content-Length: 4\r\nConnection: close\r\n\r\nmove";
  // One reply for each pass of the loop; the last dispatch fails before it connects and needs
  // none.
  testing::RawServer server({answer, answer});
  const auto t = table();
  bridge::NullEventSink sink;
  // Null and empty header lists are the same request.
  for (const Json& headers : {Json(nullptr), Json::array()}) {
    const auto reply = t.dispatch(
        Origin::Cli, "raw_fetch",
        {{"url", server.url()}, {"method", nullptr}, {"headers", headers}, {"maxRedirections", 0}},
        sink);
    ASSERT_TRUE(reply.ok) << reply.value.dump();
    EXPECT_EQ(
        reply.value.dump(),
        R"({"status":302,"headers":[["location","/next"],["set-cookie","a=1"],)"
        R"(["set-cookie","b=2"],["content-length","4"],["connection","close"]],"body":"move"})");
  }
  // Equal bytes on the wire show that null and [] make the same request.
  EXPECT_EQ(server.requests().at(0), server.requests().at(1));

  const auto refused =
      t.dispatch(Origin::MainWindow, "raw_fetch", {{"url", "no scheme here"}}, sink);
  ASSERT_FALSE(refused.ok);
  // ASSERT and not EXPECT, because get<std::string>() below would throw on another type.
  ASSERT_TRUE(refused.value.is_string());
  // rfind with start 0 can match only at position 0, so this tests for a prefix.
  EXPECT_EQ(refused.value.get<std::string>().rfind("builder error", 0), 0U);
}

}  // namespace
}  // namespace ardelle::http
