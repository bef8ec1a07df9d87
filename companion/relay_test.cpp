// The companion between a client and a fake OpenAI-compatible upstream (a
// cpp-httplib server on loopback): what reaches the upstream, what comes back,
// and how every failure is answered.
#include <gtest/gtest.h>

#include "companion/relay_backend.hpp"
#include "companion/stream_events.hpp"
#include "companion/test_servers.hpp"
#include "core/common/json_parse.hpp"

namespace ardelle::companion {
namespace {

using testing::Gate;
using testing::LoopbackServer;
using testing::RunningCompanion;

// Sent as the bearer key and later searched for in the error answers. It is longer than the four
// characters below which the relay does not mask a key.
constexpr const char* kUpstreamKey = "sk-upstream-secret-0123";

// What the fake upstream received. Handlers run on the server's threads, so add takes the lock;
// the tests read the lists after the answers have come back.
struct Seen {
  std::mutex mutex;
  std::vector<Json> bodies;
  std::vector<std::string> authorizations;
  std::vector<httplib::MultipartFormData> files;
  std::vector<std::pair<std::string, std::string>> fields;
  void add(const httplib::Request& req) {
    const std::lock_guard lock(mutex);
    authorizations.push_back(req.get_header_value("Authorization"));
    if (req.is_multipart_form_data()) {
      for (const auto& [name, part] : req.files) {
        // A part without a file name is a plain form field such as "language"; one with a file
        // name is the recording.
        if (part.filename.empty()) {
          fields.emplace_back(name, part.content);
        } else {
          files.push_back(part);
        }
      }
    } else {
      bodies.push_back(parseJsonLimited(req.body));
    }
  }
};

// An answer with null content and one tool call. It serves both as the upstream's reply and as the
// expected result, so any change made on the way would show.
Json completionAnswer() {
  return {{"id", "c1"},
          {"choices",
           {{{"index", 0},
             {"message",
              {{"role", "assistant"},
               {"content", nullptr},
               {"tool_calls",
                {{{"id", "t1"},
                  {"type", "function"},
                  {"function", {{"name", "get_timetable"}, {"arguments", "{}"}}}}}}}},
             {"finish_reason", "tool_calls"}}}}};
}

// Parses each payload strictly: if the companion passed the upstream's [DONE] on to its client,
// parsing would throw here and fail the test.
std::vector<Json> events(const std::string& body) {
  DataLineReader reader;
  std::vector<Json> out;
  for (const auto& payload : reader.feed(body)) {
    out.push_back(parseJsonLimited(payload));
  }
  return out;
}

// Puts a real companion between the test's client and the fake upstream. A test registers its
// upstream handlers and adjusts settings_ first, then calls start(), and only then posts.
class RelayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    settings_.llmKey = kUpstreamKey;
    settings_.llmModel = "qwen2.5:7b";
    settings_.sttModel = "whisper-small";
    // Short, so that the tests of a silent upstream finish in about a second for each call.
    settings_.upstreamTimeout = std::chrono::seconds(1);
  }
  // Releases handlers still waiting at the gate, so that the upstream's shutdown need not sit out
  // their 20 seconds.
  void TearDown() override { gate_.open(); }

  // Starts the upstream with its handlers, then the companion in front of it.
  RunningCompanion& start() {
    // The upstream comes first because its address goes into the settings. The backend takes its
    // own copy of them, so a change to settings_ after this call does not reach it.
    upstream_.start();
    settings_.llmUrl = upstream_.base() + "/v1";
    settings_.sttUrl = upstream_.base() + "/v1";
    backend_ = std::make_unique<RelayBackend>(settings_);
    companion_ = std::make_unique<RunningCompanion>(settings_, *backend_);
    return *companion_;
  }

  // Posts to the companion, not to the upstream, and therefore needs start() to have run.
  httplib::Result postJson(const std::string& path, const Json& body,
                           const httplib::Headers& headers = {}) {
    return companion_->client().Post(path, headers, body.dump(), "application/json");
  }
  httplib::Result postAudio(const std::string& path, const httplib::Headers& headers) {
    // Four bytes that are not text and ten plain characters make the length of 14. The type
    // deliberately differs from the name's extension, which shows that it is passed on as given
    // and not derived.
    const httplib::MultipartFormDataItems form = {
        {"audio", std::string("\x1a\x45\xdf\xa3 fake opus", 14), "audio.webm", "audio/mp4"}};
    return companion_->client().Post(path, headers, form);
  }

  Settings settings_;
  LoopbackServer upstream_;
  Seen seen_;
  Gate gate_;
  // companion_ is built on *backend_, so it is declared after it and destroyed before it.
  std::unique_ptr<RelayBackend> backend_;
  std::unique_ptr<RunningCompanion> companion_;
};

// The marker of a native session as a header, for the transcription endpoint; the stream endpoint
// takes the same word as "sessionToken" in its body.
const httplib::Headers kNative = {{"Authorization", "Bearer __hostside_login__"}};

TEST_F(RelayTest, CompletionReachesTheModelWithItsKeyAndComesBackAsItWasAnswered) {
  upstream_.http().Post("/v1/chat/completions", [&](const auto& req, auto& res) {
    seen_.add(req);
    res.set_content(completionAnswer().dump(), "application/json");
  });
  start();
  const Json request{{"messages", {{{"role", "user"}, {"content", "Quels cours ai-je demain ?"}}}},
                     {"tools", {{{"type", "function"}, {"function", {{"name", "get_timetable"}}}}}},
                     {"tool_choice", "auto"},
                     {"model", "chosen-by-the-page"}};
  auto res = postJson("/api/chat/completion", request);
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  // Compared as parsed JSON, so key order and spacing do not matter but every value does.
  EXPECT_EQ(parseJsonLimited(res->body), completionAnswer());
  ASSERT_EQ(seen_.bodies.size(), 1U);
  const Json& sent = seen_.bodies[0];
  EXPECT_EQ(sent["messages"], request["messages"]);
  EXPECT_EQ(sent["tools"], request["tools"]);
  EXPECT_EQ(sent["tool_choice"], "auto");
  EXPECT_EQ(sent["model"], "qwen2.5:7b");  // the service's setting, not the caller's
  EXPECT_EQ(sent["stream"], false);
  // The upstream gets the configured key, although the client sent none.
  EXPECT_EQ(seen_.authorizations[0], std::string("Bearer ") + kUpstreamKey);
}

TEST_F(RelayTest, StreamTurnsTheModelsDeltasIntoTokensWhateverTheChunking) {
  upstream_.http().Post("/v1/chat/completions", [&](const auto& req, auto& res) {
    seen_.add(req);
    res.set_chunked_content_provider("text/event-stream", [](std::size_t, httplib::DataSink& sink) {
      // A data line cut across two chunks, a keep-alive comment, a multi-byte
      // character at a chunk's edge, then the end marker.
      const std::vector<std::string> chunks = {
          "data: {\"choices\":[{\"delta\":{\"role\":\"assistant\"}}]}\n\n",
          "data: {\"choices\":[{\"delta\":{\"content\":\"Bon\"}}]}\n\ndata: {\"choi",
          "ces\":[{\"delta\":{\"content\":\"jour \xc3", "\xa9l\xc3\xa8ve\"}}]}\n\n: ping\n\n",
          "data: [DONE]\n\n"};
      // Each piece is written separately, so the reader has to rebuild lines from partial input.
      for (const auto& c : chunks) {
        sink.write(c.data(), c.size());
      }
      sink.done();
      return true;
    });
  });
  start();
  Json history = Json::array();
  // Entries h0 to h11 and the tool entry below make 13, so the relay skips three and starts at h3.
  for (int i = 0; i < 12; ++i) {
    history.push_back(
        {{"role", i % 2 ? "assistant" : "user"}, {"content", "h" + std::to_string(i)}});
  }
  history.push_back({{"role", "tool"}, {"content", "dropped"}});
  auto res = postJson("/api/chat/stream", {{"message", "Bonjour"},
                                           {"sessionToken", "__hostside_login__"},
                                           {"history", history},
                                           {"vocal", true}});
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  const auto ev = events(res->body);
  // Status, two tokens and done. The delta holding only a role and the ping comment must leave no
  // event.
  ASSERT_EQ(ev.size(), 4U) << res->body;
  EXPECT_EQ(ev[0]["type"], "status");
  EXPECT_EQ(ev[1], tokenEvent("Bon"));
  // The two bytes of the first "é" came in different chunks; the token is whole because a line is
  // parsed only once it is complete.
  EXPECT_EQ(ev[2], tokenEvent("jour élève"));
  EXPECT_EQ(ev[3], doneEvent());

  const Json& sent = seen_.bodies.at(0);
  EXPECT_EQ(sent["stream"], true);
  const Json& messages = sent["messages"];
  // The system prompt, the last ten history entries less the tool entry
  // (not one the model may see here), the question.
  ASSERT_EQ(messages.size(), 11U);
  EXPECT_EQ(messages[0]["role"], "system");
  EXPECT_EQ(messages[1]["content"], "h3");
  EXPECT_EQ(messages[10], (Json{{"role", "user"}, {"content", "Bonjour"}}));
}

TEST_F(RelayTest, StreamWithoutItsEndMarkerOrWithAnErrorEventEndsInAnError) {
  // The first stream has a token but no [DONE]; the second has [DONE], yet its error event must
  // still decide the outcome.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"data: {\"choices\":[{\"delta\":{\"content\":\"Bon\"}}]}\n\n", "interrompue"},
      {"data: {\"error\":{\"message\":\"model overloaded\"}}\n\ndata: [DONE]\n\n",
       "model overloaded"},
  };
  // Atomic because the test's thread advances it while the handler reads it on a server thread.
  // Each post waits for its answer, so the value does not move during a request.
  std::atomic<std::size_t> which{0};
  upstream_.http().Post("/v1/chat/completions", [&](const auto&, auto& res) {
    res.set_content(cases[which].first, "text/event-stream");
  });
  start();
  for (; which < cases.size(); ++which) {
    auto res = postJson("/api/chat/stream", {{"message", "Bonjour"},
                                             {"sessionToken", "__hostside_login__"},
                                             {"history", Json::array()}});
    ASSERT_TRUE(res);
    const auto ev = events(res->body);
    ASSERT_FALSE(ev.empty());
    // Only the last event is checked, since a status and perhaps some tokens rightly come before
    // the error.
    EXPECT_EQ(ev.back()["type"], "error") << cases[which].first;
    EXPECT_NE(ev.back()["text"].get<std::string>().find(cases[which].second), std::string::npos)
        << ev.back().dump();
  }
}

TEST_F(RelayTest, TranscriptionSendsTheRecordingAsAFileAndAnswersItsText) {
  upstream_.http().Post("/v1/audio/transcriptions", [&](const auto& req, auto& res) {
    seen_.add(req);
    // The spaces in front and the line break at the end are there to be trimmed; the expected text
    // below has neither.
    res.set_content(R"({"text":"  Quels cours ai-je demain ?\n"})", "application/json");
  });
  start();
  // Both endpoints must relay alike: the first needs the native marker, the public one is called
  // without it.
  for (const auto& [path, headers] : std::vector<std::pair<std::string, httplib::Headers>>{
           {"/api/vocal/stt", kNative}, {"/api/vocal/stt-public", {}}}) {
    auto res = postAudio(path, headers);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200) << path;
    EXPECT_EQ(parseJsonLimited(res->body), (Json{{"text", "Quels cours ai-je demain ?"}}));
  }
  ASSERT_EQ(seen_.files.size(), 2U);
  EXPECT_EQ(seen_.files[0].name, "file");
  EXPECT_EQ(seen_.files[0].filename, "audio.webm");
  EXPECT_EQ(seen_.files[0].content_type, "audio/mp4");
  EXPECT_EQ(seen_.files[0].content, std::string("\x1a\x45\xdf\xa3 fake opus", 14));
  // Exactly two matches: one for each of the two requests, so a field missing from either endpoint
  // fails the check.
  const auto has = [&](const std::string& n, const std::string& v) {
    return std::count(seen_.fields.begin(), seen_.fields.end(), std::make_pair(n, v)) == 2;
  };
  EXPECT_TRUE(has("model", "whisper-small"));
  EXPECT_TRUE(has("language", "fr"));
}

// Each failure of the upstream reaches the client as {error, details} with a
// status, in French, and no key in it.
TEST_F(RelayTest, UpstreamFailuresAnswerWithAnErrorRecord) {
  upstream_.http().Post("/v1/chat/completions", [&](const auto& req, auto& res) {
    // The question's text selects the failure, by a plain search in the raw body.
    const std::string q = req.body;
    if (q.find("refuse") != std::string::npos) {
      res.status = 401;
      // The refusal quotes the key back, as some services do; the check on the answer below proves
      // that it was masked.
      res.set_content(std::string(R"({"error":{"message":"Incorrect API key provided: )") +
                          kUpstreamKey + "\"}}",
                      "application/json");
    } else if (q.find("html") != std::string::npos) {
      res.status = 502;
      res.set_content("<html><title>Bad Gateway</title></html>", "text/html");
    } else if (q.find("garbage") != std::string::npos) {
      // Valid JSON with status 200, so only the relay's check of choices[0].message can reject it.
      res.set_content("{\"choices\": []}", "application/json");
    } else {
      // Far longer than the one-second limit, so the companion must give up first and answer 504.
      gate_.wait(std::chrono::seconds(20));  // a model that never answers
      res.set_content(completionAnswer().dump(), "application/json");
    }
  });
  upstream_.http().Post("/v1/audio/transcriptions", [&](const auto&, auto& res) {
    gate_.wait(std::chrono::seconds(20));
    res.set_content(R"({"text":"trop tard"})", "application/json");
  });
  start();
  struct Case {
    const char* question;
    int status;
    const char* error;
  };
  for (const Case& c : {Case{"refuse", 502, "Le modèle de langage a refusé la demande (HTTP 401)."},
                        Case{"html", 502, "Le modèle de langage a refusé la demande (HTTP 502)."},
                        Case{"garbage", 502, "Réponse invalide du modèle de langage."},
                        Case{"hang", 504,
                             "Le modèle de langage ne répond pas (délai dépassé). Réessayez "
                             "dans quelques instants."}}) {
    auto res = postJson("/api/chat/completion",
                        {{"messages", {{{"role", "user"}, {"content", c.question}}}}});
    // A null result would mean that the companion itself did not answer.
    ASSERT_TRUE(res) << c.question;  // answered, not left hanging
    EXPECT_EQ(res->status, c.status) << c.question;
    const Json body = parseJsonLimited(res->body);
    EXPECT_EQ(body["error"], c.error) << c.question;
    EXPECT_EQ(res->body.find(kUpstreamKey), std::string::npos) << res->body;
  }
  auto stt = postAudio("/api/vocal/stt", kNative);
  ASSERT_TRUE(stt);
  EXPECT_EQ(stt->status, 504);
  // The transcription's own wording is expected, which shows that the failure was not described
  // with the model's texts.
  EXPECT_NE(parseJsonLimited(stt->body)["error"].get<std::string>().find("transcription"),
            std::string::npos);
}

TEST_F(RelayTest, UnreachableOrMissingServicesAreReported) {
  start();
  // Stopping it after start() leaves the companion with a well-formed address where connections
  // fail, unlike the empty addresses tested below.
  upstream_.stop();  // nothing listens there any more
  auto res = postJson("/api/chat/completion", {{"messages", Json::array()}});
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 502);
  EXPECT_EQ(parseJsonLimited(res->body)["error"], "Le modèle de langage est injoignable.");

  Settings none = settings_;
  none.llmUrl.clear();
  none.sttUrl.clear();
  // Called directly, without a server in front: the missing address must raise ServiceError before
  // any connection is tried.
  RelayBackend unconfigured(none);
  EXPECT_THROW(unconfigured.complete({{"messages", Json::array()}}), ServiceError);
  EXPECT_THROW(unconfigured.transcribe({"x", "audio.webm", "audio/webm"}), ServiceError);
}

// Who may call what: the API key everywhere, the native-session marker on the
// transcription and the stream only, the page's origin for browser engines.
TEST_F(RelayTest, CallersAreCheckedBeforeAnythingIsRelayed) {
  upstream_.http().Post("/v1/chat/completions", [&](const auto& req, auto& res) {
    seen_.add(req);
    res.set_content(completionAnswer().dump(), "application/json");
  });
  upstream_.http().Post("/v1/audio/transcriptions", [&](const auto& req, auto& res) {
    seen_.add(req);
    res.set_content(R"({"text":"ok"})", "application/json");
  });
  // Has to be set before start(), which copies the settings.
  settings_.apiKey = "k-0123456789";
  start();
  const Json completion{{"messages", Json::array()}};
  // The header on its own, for the cases where the key is right and something else decides the
  // status.
  const httplib::Headers key = {{"X-Api-Key", "k-0123456789"}};
  struct Case {
    const char* what;
    std::function<httplib::Result()> call;
    int status;
  };
  const std::vector<Case> cases = {
      {"no key", [&] { return postJson("/api/chat/completion", completion); }, 401},
      {"wrong key",
       [&] {
         // Differs from the right key in its last character only, so comparing a prefix would not
         // be enough.
         return postJson("/api/chat/completion", completion, {{"X-Api-Key", "k-0123456788"}});
       },
       401},
      {"right key", [&] { return postJson("/api/chat/completion", completion, key); }, 200},
      {"foreign origin",
       [&] {
         // The key is right, so the 403 can come only from the origin.
         return postJson("/api/chat/completion", completion,
                         {{"X-Api-Key", "k-0123456789"}, {"Origin", "https://example.org"}});
       },
       403},
      {"stt without the marker",
       [&] {
         // The API key does not stand in for the native marker: with the key alone this endpoint
         // still answers 401.
         return postAudio("/api/vocal/stt", {{"X-Api-Key", "k-0123456789"}});
       },
       401},
      {"stt with another token",
       [&] {
         return postAudio("/api/vocal/stt",
                          {{"X-Api-Key", "k-0123456789"}, {"Authorization", "Bearer abc"}});
       },
       401},
      {"stream with another token",
       [&] {
         return postJson("/api/chat/stream", {{"message", "x"}, {"sessionToken", "abc"}}, key);
       },
       401},
      {"stream without a message",
       [&] {
         // Passes both the key and the token check, so the 400 is about the missing message.
         return postJson("/api/chat/stream", {{"sessionToken", "__hostside_login__"}}, key);
       },
       400},
      {"completion that is not JSON",
       [&] {
         // Posts through the client directly because postJson could only send well-formed JSON.
         return companion_->client().Post("/api/chat/completion", key, "{", "application/json");
       },
       400},
      {"stt-public with the key", [&] { return postAudio("/api/vocal/stt-public", key); }, 200},
  };
  for (const auto& c : cases) {
    auto res = c.call();
    ASSERT_TRUE(res) << c.what;
    EXPECT_EQ(res->status, c.status) << c.what;
    // Refusals too must carry a JSON object, so that a client can parse every answer the same way.
    EXPECT_TRUE(parseJsonLimited(res->body).is_object()) << c.what;
  }
  // Only the two accepted calls went on.
  EXPECT_EQ(seen_.bodies.size() + seen_.files.size(), 2U);
}

// A browser engine sends this OPTIONS request before the real POST and gives up if the answer does
// not allow the origin and the headers. The origin is accepted without the test adding it to the
// settings.
TEST_F(RelayTest, PreflightFromTheProgramsPageIsAllowed) {
  start();
  auto res = companion_->client().Options(
      "/api/chat/completion", {{"Origin", "app://localhost"},
                               {"Access-Control-Request-Method", "POST"},
                               {"Access-Control-Request-Headers", "content-type,x-api-key"}});
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 204);
  EXPECT_EQ(res->get_header_value("Access-Control-Allow-Origin"), "app://localhost");
  // The request names the header in lower case while the answer is searched for this exact
  // spelling; header names themselves ignore case.
  EXPECT_NE(res->get_header_value("Access-Control-Allow-Headers").find("X-Api-Key"),
            std::string::npos);
}

TEST(ApiKey, ComparisonIsExact) {
  // An empty configured key means that none is required, so whatever the caller sends is accepted.
  EXPECT_TRUE(apiKeyMatches("", "anything"));
  EXPECT_TRUE(apiKeyMatches("k1", "k1"));
  EXPECT_FALSE(apiKeyMatches("k1", ""));
  // A trailing space counts as a difference, as does the letter case below: nothing is trimmed or
  // folded before comparing.
  EXPECT_FALSE(apiKeyMatches("k1", "k1 "));
  EXPECT_FALSE(apiKeyMatches("k1", "K1"));
}

}  // namespace
}  // namespace ardelle::companion
