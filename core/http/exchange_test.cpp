/*
 * Exercises exchange() over loopback sockets: redirects, the bytes sent, response headers and body
 * decoding, failures, limits, cancellation and concurrent calls, plus the JSON form of a response.
 * The Redirects fixture shares one httplib server among its tests, while tests that need exact
 * bytes build a RawServer with one scripted reply per connection and read the request back from
 * it. Requests are brace-initialised in the order url, method, headers, body, maxRedirections;
 * nullopt leaves a field unset. Failures are observed through ExchangeError, by its text or its
 * cause.
 */
#include "core/http/exchange.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "core/http/raw_test_server.hpp"

namespace ardelle::http {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::Pair;
using testing::RawServer;
using ::testing::StartsWith;
using namespace std::string_literals;

// Content-Length is computed from the body, so reply("200 OK", "arrived") declares 7 bytes.
// Connection: close agrees with RawServer, which closes each connection after one reply.
std::string reply(const std::string& head, const std::string& body = "") {
  return "HTTP/1.1 " + head + "\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\nConnection: close\r\n\r\n" + body;
}

// A call that succeeds yields "(no error)", which matches none of the expected prefixes. Another
// exception type is not caught here and fails the test by itself.
std::string errorOf(const RawRequest& request) {
  try {
    exchange(request);
  } catch (const ExchangeError& e) {
    return e.what();
  }
  return "(no error)";
}

// One library server shared by the redirect tests: redirect chains, a
// request echo and a header echo.
class Redirects : public ::testing::Test {
 protected:
  // Routes are registered and the port is stored before the thread starts, so serverPort is set by
  // the time a handler or url() reads it.
  static void SetUpTestSuite() {
    httpServer = std::make_unique<httplib::Server>();
    auto& s = *httpServer;
    s.Get(R"(/chain/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
      // The route admits digits only, so stoi gets a number. Each hop counts down by one: /chain/2
      // leads to /chain/1 and then /chain/0, so /chain/n takes exactly n redirects.
      const int n = std::stoi(req.matches[1]);
      if (n == 0) {
        res.set_content("end of chain", "text/plain");
        return;
      }
      res.status = 302;
      res.set_header("Location", "/chain/" + std::to_string(n - 1));
      res.set_content("moving", "text/plain");
    });
    const auto redirectTo = [](const httplib::Request& req, httplib::Response& res) {
      res.status = std::stoi(req.matches[1]);
      res.set_header("Location", "/echo");
    };
    s.Get(R"(/status/(\d+))", redirectTo);
    s.Post(R"(/status/(\d+))", redirectTo);
    // Reports the request as it arrived. An absent header reads as an empty string, so a GET
    // without a body gives "GET||length=|type=".
    const auto echo = [](const httplib::Request& req, httplib::Response& res) {
      res.set_content(req.method + "|" + req.body +
                          "|length=" + req.get_header_value("Content-Length") +
                          "|type=" + req.get_header_value("Content-Type"),
                      "text/plain");
    };
    s.Get("/echo", echo);
    s.Post("/echo", echo);
    s.Get("/to-localhost", [](const httplib::Request&, httplib::Response& res) {
      res.status = 302;
      res.set_header("Location", "http://localhost:" + std::to_string(serverPort) + "/seen");
    });
    s.Get("/to-same", [](const httplib::Request&, httplib::Response& res) {
      res.status = 302;
      // A fragment is not sent in a request, so the follow-up must still reach the /seen route.
      res.set_header("Location", "/seen#part");
    });
    s.Get("/seen", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content("authorization=" + req.get_header_value("Authorization") +
                          "|cookie=" + req.get_header_value("Cookie") +
                          "|referer=" + req.get_header_value("Referer"),
                      "text/plain");
    });
    s.Get("/to-ftp", [](const httplib::Request&, httplib::Response& res) {
      res.status = 302;
      res.set_header("Location", "ftp://127.0.0.1/file");
    });
    serverPort = s.bind_to_any_port("127.0.0.1");
    serverThread = std::thread([] { httpServer->listen_after_bind(); });
    // The socket already listens; waiting for the loop only makes stop() safe.
    for (int i = 0; i < 10000 && !httpServer->is_running(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  // The order matters: stop() ends the listen loop, join() waits for the thread that uses
  // httpServer, and only then may the server be destroyed.
  static void TearDownTestSuite() {
    httpServer->stop();
    serverThread.join();
    httpServer.reset();
  }

  static std::string url(const std::string& path) {
    return "http://127.0.0.1:" + std::to_string(serverPort) + path;
  }

  // Static because googletest builds a new fixture object for every test, while the server has to
  // last for the whole suite.
  static inline std::unique_ptr<httplib::Server> httpServer;
  static inline std::thread serverThread;
  static inline int serverPort = 0;
};

// A limit of n allows n redirects: with 3, a chain of 3 reaches its end and a chain of 4 fails.
// Without a limit ten hops pass and eleven fail, so the default is 10.
TEST_F(Redirects, FollowsWithinTheLimitAndFailsBeyondIt) {
  struct Case {
    std::optional<std::uint32_t> limit;
    int chain;
    int status;  // 0: the call must fail
    std::string body;
  };
  const std::vector<Case> cases = {
      {std::nullopt, 10, 200, "end of chain"},
      {std::nullopt, 11, 0, ""},
      {3, 3, 200, "end of chain"},
      {3, 4, 0, ""},
      {1, 0, 200, "end of chain"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("chain of " + std::to_string(c.chain));
    RawRequest request{
        url("/chain/" + std::to_string(c.chain)), std::nullopt, {}, std::nullopt, c.limit};
    if (c.status == 0) {
      EXPECT_THAT(errorOf(request), StartsWith("error following redirect"));
    } else {
      const RawHttpResponse r = exchange(request);
      EXPECT_EQ(r.status, c.status);
      EXPECT_EQ(r.body, c.body);
      // Only the final answer's headers come back.
      EXPECT_THAT(r.headers, Not(::testing::Contains(::testing::Key("location"))));
    }
  }
}

// With a limit of 0 the 302 is a result and not an error, unlike a chain that runs past a higher
// limit.
TEST_F(Redirects, ZeroLimitHandsBackTheRedirectItself) {
  const RawHttpResponse r = exchange({url("/chain/1"), std::nullopt, {}, std::nullopt, 0});
  EXPECT_EQ(r.status, 302);
  EXPECT_THAT(r.headers, ::testing::Contains(Pair("location", "/chain/0")));
  EXPECT_EQ(r.body, "moving");
}

// After 301, 302 and 303 the POST becomes a GET and loses its body, Content-Length and
// Content-Type together. After 307 and 308 the method, the 7 bytes of "payload" and their type are
// sent again. The expected strings describe the second request, since /echo is the redirect
// target.
TEST_F(Redirects, MethodAndBodyFollowTheStatus) {
  struct Case {
    int status;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {301, "GET||length=|type="},
      {302, "GET||length=|type="},
      {303, "GET||length=|type="},
      {307, "POST|payload|length=7|type=application/json"},
      {308, "POST|payload|length=7|type=application/json"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    const RawHttpResponse r = exchange({url("/status/" + std::to_string(c.status)),
                                        "POST",
                                        {{"Content-Type", "application/json"}},
                                        "payload",
                                        std::nullopt});
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, c.expected);
  }
}

TEST_F(Redirects, CredentialsStayOnTheirHostAndRefererIsSet) {
  const HeaderPairs secrets = {{"Authorization", "Bearer t0ken"}, {"Cookie", "sid=abc"}};
  // Another origin learns only where the visit came from, not the address:
  // its query may hold a sign-in ticket.
  const RawHttpResponse other = exchange(
      {url("/to-localhost?ticket=ST-1"), std::nullopt, secrets, std::nullopt, std::nullopt});
  // url("/") has neither the path nor the query of the first request, so ticket=ST-1 must not show
  // up here.
  EXPECT_EQ(other.body, "authorization=|cookie=|referer=" + url("/"));

  // On the same host both credentials travel on and the Referer is the full address of the
  // redirecting page.
  const RawHttpResponse same =
      exchange({url("/to-same"), std::nullopt, secrets, std::nullopt, std::nullopt});
  EXPECT_EQ(same.body, "authorization=Bearer t0ken|cookie=sid=abc|referer=" + url("/to-same"));
}

// The Location holds raw UTF-8 and a space, which a request line cannot carry. Each non-ASCII byte
// gets its own escape, so the bytes C3 A9 go out as %C3%A9 and the space as %20, while '?' and '='
// stay as they are.
TEST(ExchangeRedirect, RawUtf8LocationIsPercentEncoded) {
  RawServer server(
      {"HTTP/1.1 302 Found\r\nLocation: /caf\xC3\xA9 x?q=\xC3\xA9\r\n"
       "Content-Length: 0\r\nConnection: close\r\n\r\n",
       reply("200 OK", "arrived")});
  EXPECT_EQ(exchange({server.url("/start"), std::nullopt, {}, std::nullopt, std::nullopt}).body,
            "arrived");
  EXPECT_THAT(server.requests().at(1), StartsWith("GET /caf%C3%A9%20x?q=%C3%A9 HTTP/1.1\r\n"));
  EXPECT_THAT(server.requests().at(1), HasSubstr("\r\nReferer: " + server.url("/start") + "\r\n"));
}

// The caller's URL is fine and only the target's scheme is unusable, so this counts as a redirect
// failure and not as a "builder error".
TEST_F(Redirects, UnusableLocationFails) {
  EXPECT_THAT(errorOf({url("/to-ftp"), std::nullopt, {}, std::nullopt, std::nullopt}),
              StartsWith("error following redirect"));
  // Without following, the same answer is an ordinary result.
  EXPECT_EQ(exchange({url("/to-ftp"), std::nullopt, {}, std::nullopt, 0}).status, 302);
}

// What goes on the wire, read back by a raw server.
TEST(ExchangeRequest, MethodBodyAndHeadersAreSentAsGiven) {
  struct Case {
    std::optional<std::string> method;
    std::optional<std::string> body;
    std::string requestLine;
    std::string bodyOnWire;
  };
  // Of the methods tried here only the exact "POST" goes out as POST; "post" and "PUT" are sent as
  // GET. A body does not change the method: the fourth case is a GET that carries "query".
  const std::vector<Case> cases = {
      {"POST", "a=1&b=2", "POST / HTTP/1.1", "a=1&b=2"},
      {"post", std::nullopt, "GET / HTTP/1.1", ""},
      {"PUT", std::nullopt, "GET / HTTP/1.1", ""},
      {std::nullopt, "query", "GET / HTTP/1.1", "query"},
      {"POST", std::nullopt, "POST / HTTP/1.1", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.requestLine + " " + c.bodyOnWire);
    RawServer server({reply("200 OK")});
    exchange({server.url(), c.method, {}, c.body, std::nullopt});
    const std::string sent = server.requests().at(0);
    EXPECT_THAT(sent, StartsWith(c.requestLine + "\r\n"));
    // The body starts after the blank line that ends the head; 4 is the length of "\r\n\r\n".
    EXPECT_EQ(sent.substr(sent.find("\r\n\r\n") + 4), c.bodyOnWire);
    if (c.body) {
      EXPECT_THAT(sent, HasSubstr("Content-Length: " + std::to_string(c.body->size()) + "\r\n"));
    }
    // Nothing the caller did not ask for.
    EXPECT_THAT(sent, Not(HasSubstr("Content-Type")));
    EXPECT_THAT(sent, Not(HasSubstr("User-Agent")));
    EXPECT_THAT(sent, Not(HasSubstr("Accept-Encoding")));
    EXPECT_THAT(sent, Not(HasSubstr("Expect")));
    EXPECT_THAT(sent, HasSubstr("\r\nAccept: */*\r\n"));
  }
}

// The headers are matched as one block, which checks order, spelling and repeats at once. The
// empty value must go out as "X-Empty:" and not vanish.
TEST(ExchangeRequest, HeaderPairsAreAppendedInOrder) {
  RawServer server({reply("200 OK")});
  exchange({server.url(),
            "POST",
            {{"accept", "text/html"},
             {"User-Agent", "Teacher/1.0"},
             {"X-Twice", "one"},
             {"X-Empty", ""},
             {"X-Twice", "two"},
             {"Content-Type", "application/x-www-form-urlencoded"}},
            "k=v",
            std::nullopt});
  const std::string sent = server.requests().at(0);
  EXPECT_THAT(sent, HasSubstr("accept: text/html\r\nUser-Agent: Teacher/1.0\r\nX-Twice: one\r\n"
                              "X-Empty:\r\nX-Twice: two\r\n"
                              "Content-Type: application/x-www-form-urlencoded\r\n"));
  // The caller's lower-case accept replaces the default Accept instead of joining it.
  EXPECT_THAT(sent, Not(HasSubstr("*/*")));
}

// ElementsAre checks the full list, so the missing x-interim shows that the 100 answer leaves no
// trace. A repeated name moves up to its first occurrence, which puts the second set-cookie ahead
// of x-mixed. A value with bytes beyond ASCII comes back empty but keeps its name, and outer
// spaces go while the inner tab stays.
TEST(ExchangeResponse, HeadersAreLowerCasedGroupedAndScreened) {
  RawServer server(
      {"HTTP/1.1 100 Continue\r\nX-Interim: yes\r\n\r\n"
       "HTTP/1.1 302 Found\r\n"
       "Location: /next\r\n"
       "Set-Cookie: a=1; Path=/\r\n"
       "X-Mixed: caf\xC3\xA9\r\n"
       "set-cookie: b=2\r\n"
       "X-Tab:  one\ttwo  \r\n"
       "Content-Length: 0\r\n"
       "Connection: close\r\n\r\n"});
  const RawHttpResponse r = exchange({server.url(), std::nullopt, {}, std::nullopt, 0});
  EXPECT_EQ(r.status, 302);
  EXPECT_THAT(r.headers,
              ElementsAre(Pair("location", "/next"), Pair("set-cookie", "a=1; Path=/"),
                          Pair("set-cookie", "b=2"), Pair("x-mixed", ""), Pair("x-tab", "one\ttwo"),
                          Pair("content-length", "0"), Pair("connection", "close")));
  EXPECT_EQ(r.body, "");
}

// In the first body E9 and E0 become two UTF-8 bytes each. In the second the leading FF FE is a
// UTF-16LE byte order mark that overrides the declared windows-1252, so the remaining four bytes
// read as "ok". The s suffix keeps the zero bytes in the string.
TEST(ExchangeResponse, BodyIsDecodedFromTheDeclaredCharset) {
  RawServer server(
      {"HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=ISO-8859-1\r\nContent-Length: 5\r\n"
       "Connection: close\r\n\r\nd\xE9j\xE0!",
       "HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=windows-1252\r\n"
       "Content-Length: 6\r\nConnection: close\r\n\r\n\xFF\xFEo\0k\0"s});
  EXPECT_EQ(exchange({server.url(), std::nullopt, {}, std::nullopt, 0}).body,
            "d\xC3\xA9j\xC3\xA0!");
  EXPECT_EQ(exchange({server.url(), std::nullopt, {}, std::nullopt, 0}).body, "ok");
}

// The prefix separates a request that could not be formed from one that failed on its way. The
// text must also stay on one line and must not repeat a header value, which the s3cret case
// checks.
TEST(ExchangeErrors, EachFailureHasItsLeadingPhrase) {
  // A port that was just free: nothing listens there.
  int closedPort = 0;
  {
    RawServer probe({});
    closedPort = probe.port();
  }
  struct Case {
    RawRequest request;
    std::string prefix;
  };
  const std::vector<Case> cases = {
      {{"http://127.0.0.1:" + std::to_string(closedPort) + "/",
        std::nullopt,
        {},
        std::nullopt,
        std::nullopt},
       "error sending request"},
      {{"not a url", std::nullopt, {}, std::nullopt, std::nullopt}, "builder error"},
      {{"http://127.0.0.1/\0@elsewhere"s, std::nullopt, {}, std::nullopt, std::nullopt},
       "builder error"},
      {{"/relative/only", std::nullopt, {}, std::nullopt, std::nullopt}, "builder error"},
      {{"file:///etc/passwd", std::nullopt, {}, std::nullopt, std::nullopt}, "builder error"},
      {{"http://127.0.0.1/",
        std::nullopt,
        {{"X-Token", "s3cret\r\nX-Evil: 1"}},
        std::nullopt,
        std::nullopt},
       "builder error"},
      {{"http://127.0.0.1/", std::nullopt, {{"Bad Name", "v"}}, std::nullopt, std::nullopt},
       "builder error"},
      {{"http://127.0.0.1/", std::nullopt, {{"", "v"}}, std::nullopt, std::nullopt},
       "builder error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request.url);
    const std::string text = errorOf(c.request);
    EXPECT_THAT(text, StartsWith(c.prefix));
    EXPECT_THAT(text, Not(HasSubstr("s3cret")));
    EXPECT_EQ(text.find('\n'), std::string::npos);
  }
}

// The head promises 100 bytes and 10 arrive before the close, which must be an error and not a
// shorter body.
TEST(ExchangeErrors, BodyCutShortFails) {
  RawServer server({"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly ten b"});
  EXPECT_THAT(errorOf({server.url(), std::nullopt, {}, std::nullopt, std::nullopt}),
              StartsWith("error sending request"));
}

// A call that succeeds also gives Other, so this suits only tests that expect a different cause.
ExchangeError::Cause causeOf(const RawRequest& request) {
  try {
    exchange(request);
  } catch (const ExchangeError& e) {
    return e.cause();
  }
  return ExchangeError::Cause::Other;
}

// The limit is inclusive: 10 bytes fit a limit of 10 and 11 do not. The last case goes one byte
// over kMaxBodyBytes.
TEST(ExchangeLimits, BodyBeyondTheLimitFails) {
  struct Case {
    std::size_t bodySize;
    std::size_t limit;
    bool fits;
  };
  for (const Case& c :
       {Case{10, 10, true}, Case{11, 10, false}, Case{kMaxBodyBytes + 1, kMaxBodyBytes, false}}) {
    SCOPED_TRACE(c.bodySize);
    RawServer server({reply("200 OK", std::string(c.bodySize, 'x'))});
    RawRequest request{server.url(), std::nullopt, {}, std::nullopt, std::nullopt};
    request.maxBodyBytes = c.limit;
    if (c.fits) {
      EXPECT_EQ(exchange(request).body.size(), c.bodySize);
    } else {
      // Caught in place because cause and text are checked on one exception; the server has a
      // single reply, so a second call would find none left.
      try {
        exchange(request);
        ADD_FAILURE() << "no error";
      } catch (const ExchangeError& e) {
        EXPECT_EQ(e.cause(), ExchangeError::Cause::TooLarge);
        EXPECT_THAT(e.what(), StartsWith("error sending request: the response body is larger"));
      }
    }
  }
}

// A socket that listens and never accepts: the kernel completes the
// connection and takes the request, and no byte ever comes back.
TEST(ExchangeLimits, SilentServerFailsAfterTheStallLimit) {
  // With no replies the serving thread returns at once, but the listening socket stays open until
  // the destructor.
  RawServer silent({});
  RawRequest request{silent.url(), std::nullopt, {}, std::nullopt, std::nullopt};
  request.control.stallTimeout = std::chrono::milliseconds(300);
  EXPECT_EQ(causeOf(request), ExchangeError::Cause::TimedOut);
  EXPECT_THAT(errorOf(request), StartsWith("error sending request: nothing received for 0.3 s"));
}

TEST(ExchangeLimits, CancellingStopsAnExchangeInFlightAndLaterOnes) {
  RawServer silent({});
  auto flag = std::make_shared<std::atomic<bool>>(false);
  RawRequest request{silent.url(), std::nullopt, {}, std::nullopt, std::nullopt};
  // An hour keeps the stall limit out of play, so the flag is what has to end the call.
  request.control.stallTimeout = std::chrono::hours(1);
  request.control.cancelled = flag;
  std::atomic<ExchangeError::Cause> cause{ExchangeError::Cause::Other};
  std::thread inFlight([&] { cause = causeOf(request); });
  // Gives the thread time to get into its wait, so that the flag meets an exchange already under
  // way.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  flag->store(true);
  inFlight.join();  // a hang here is the failure
  EXPECT_EQ(cause.load(), ExchangeError::Cause::Cancelled);
  // The flag is still set, so a new call with the same request must end the same way.
  EXPECT_EQ(causeOf(request), ExchangeError::Cause::Cancelled);
}

TEST(ExchangeConcurrency, CallsInFlightTogetherShareNothing) {
  std::vector<std::unique_ptr<RawServer>> servers;
  servers.reserve(4);
  for (int i = 0; i < 4; ++i) {
    servers.push_back(std::make_unique<RawServer>(
        std::vector<std::string>{reply("200 OK", "server " + std::to_string(i))}));
  }
  // Sized before the threads start: each one writes its own element and the vector does not grow
  // meanwhile, so no lock is needed.
  std::vector<std::string> bodies(servers.size());
  std::vector<std::thread> threads;
  threads.reserve(servers.size());
  for (std::size_t i = 0; i < servers.size(); ++i) {
    // i is captured by value because the loop goes on changing it. The rest is captured by
    // reference and outlives the threads, which are joined below.
    threads.emplace_back([&, i] {
      try {
        bodies[i] =
            exchange({servers[i]->url(), std::nullopt, {}, std::nullopt, std::nullopt}).body;
      } catch (const ExchangeError& e) {
        // An exception that leaves a thread function ends the process; stored as the body, it just
        // makes the comparison fail.
        bodies[i] = e.what();
      }
    });
  }
  for (auto& t : threads) {
    t.join();
  }
  for (std::size_t i = 0; i < servers.size(); ++i) {
    EXPECT_EQ(bodies[i], "server " + std::to_string(i));
  }
}

// The headers form a list of pairs and not an object, so that order and repeated names survive.
TEST(ExchangeJson, MembersInOrder) {
  const Json j = toJson({302, {{"location", "/x"}, {"set-cookie", "a=1"}}, "é"});
  EXPECT_EQ(j.dump(),
            R"({"status":302,"headers":[["location","/x"],["set-cookie","a=1"]],"body":"é"})");
}

}  // namespace
}  // namespace ardelle::http
