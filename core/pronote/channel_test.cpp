/*
 * Checks the request channel against a scripted fetcher, a fixed clock and ciphertexts computed
 * elsewhere. The fixture gives each test a session with known keys, IV and version; a test queues
 * answers, calls openChannel, request or navigate, then inspects the requests the fetcher recorded
 * and the session's counter. Other tests call the wire functions directly, with each layer
 * switched on or off. The last groups cover the request queue's cap and ordering with real
 * threads, and the file addresses that need no request.
 */
#include "core/pronote/channel.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <thread>

#include "core/common/errors.hpp"
#include "core/crypto/cipher.hpp"
#include "core/crypto/compression.hpp"
#include "core/crypto/digest.hpp"
#include "core/crypto/encoding.hpp"
#include "core/pronote/encodings.hpp"
#include "core/pronote/errors.hpp"
#include "core/pronote/test_fakes.hpp"

// Expected ciphertexts below were computed outside the program with the
// openssl command line (enc -aes-128-cbc, dgst -md5) and Python's zlib (raw
// DEFLATE, level 6), for the session IV bytes 00 01 … 0f.
namespace ardelle::pronote {
namespace {

using testing::ScriptedFetcher;
using namespace std::chrono;

constexpr const char* kOrder1ZeroIv = "3fa959b13967e0ef176069e01e23c8d7";
// Orders 3 and 5 use the MD5 of the session IV, unlike order 1; the last one also uses the key
// material "demo".
constexpr const char* kOrder3 = "18e4c3eb97be7e4cf58efbbe3c4a505e";
constexpr const char* kOrder5KeyDemo = "3adc52e36229e890eb2621391d91f544";
// {"a":1} → hex text → raw DEFLATE → AES with the empty key and a zero IV.
constexpr const char* kPayloadA1ZeroIv =
    "4b59ebcd92c9f1f9a6bd19fcfce94a700aa6e3750cad7e936cb5f3fc621a8078";
// {"data":{"ok":true,"z":1}} → raw DEFLATE → AES with the empty key, IV MD5(session IV).
constexpr const char* kAnswerOk =
    "6b4a7a9f5a56c413f4a4f83d2d35e59b181b089c55abb034fa45730553041520";

// The url has no trailing slash because the channel adds "/appelfonction/" itself. With
// rsaFromConstants set and http left at its default, openChannel sends the IV as plain Base64.
SessionInformation sampleInformation() {
  SessionInformation info;
  info.url = "http://h/pronote";
  info.id = 1234;
  info.accountKind = 8;
  for (std::uint8_t i = 0; i < 16; ++i) {
    // Byte i holds the value i, which matches the IV the expected ciphertexts were computed with.
    info.aesIV[i] = i;
  }
  info.rsaFromConstants = true;
  return info;
}

// Uses the oldest envelope names, which fit the fixture's version. decodeAnswerBody does not read
// the order member, so its text can be anything.
std::string answer(const std::string& secure) {
  return Json{{"session", 1234}, {"numeroOrdre", "ignored"}, {"donneesSec", secure}}.dump();
}

// A session at version 2024.1.0, below the 2024.3.9 threshold, so requests use "donnees",
// "_Signature_" and "donneesSec" until an answer changes the version. The clock stands at midnight
// UTC on 1 September 2025.
struct ChannelFixture : ::testing::Test {
  std::shared_ptr<ScriptedFetcher> fetcher = std::make_shared<ScriptedFetcher>();
  std::shared_ptr<testing::FixedClock> clock =
      std::make_shared<testing::FixedClock>(sys_days{year{2025} / 9 / 1});
  SessionPtr session =
      createSessionHandle(fetcher, clock, std::make_shared<testing::CountingRandom>());

  void SetUp() override {
    session->information = sampleInformation();
    session->instance = InstanceParameters{};
    session->instance->version = {2024, 1, 0};
  }
  // The secure data of the n-th request, decrypted and inflated.
  Json sentPayload(size_t n, bool zeroIv, const std::string& keyMaterial = "") const {
    // Undoes encodePayload from the outside in: hex, AES, DEFLATE, then the inner hex text. It
    // needs both layers switched on, and keyMaterial must be the key in force when that request
    // was sent.
    const Json envelope = Json::parse(fetcher->seen().at(n).content.value());
    const std::string key = crypto::md5(keyMaterial);
    const std::string iv =
        zeroIv ? std::string(16, '\0')
               : crypto::md5(std::string(
                     reinterpret_cast<const char*>(session->information->aesIV.data()), 16));
    const std::string plain = crypto::aesCbcDecrypt(
        crypto::fromHex(envelope.at("donneesSec").get<std::string>()), key, iv);
    return Json::parse(crypto::fromHex(crypto::inflateRaw(plain)));
  }
};

TEST(ChannelCipher, MatchesExternallyComputedVectors) {
  EXPECT_EQ(crypto::toHex(crypto::md5("")), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(crypto::toHex(crypto::aesCbcEncrypt("1", crypto::md5(""), std::string(16, '\0'))),
            kOrder1ZeroIv);
  // The input is the hex text of {"a":1}, since that is what the request side compresses. The 16
  // bytes expected here are the middle step of the full payload vector checked next.
  EXPECT_EQ(crypto::toHex(crypto::deflateRaw("7b2261223a317d")),
            "334f323232333432324e3436344f0100");
  EXPECT_EQ(wire::encodePayload(sampleInformation(), Json{{"a", 1}}, true), kPayloadA1ZeroIv);
  // The low bits of 0xff announce a reserved DEFLATE block type, so inflating must fail at the
  // first block.
  EXPECT_THROW(crypto::inflateRaw("\xff\xff"), std::runtime_error);
  // One whole block, so the length is valid; the failure has to come from the padding found after
  // decryption.
  EXPECT_THROW(crypto::aesCbcDecrypt(std::string(16, 'x'), crypto::md5(""), std::string(16, '\0')),
               std::runtime_error);
}

TEST_F(ChannelFixture, NumbersRequestsAndSwitchesIvAfterTheFirst) {
  fetcher->thenAnswer(200, answer(kAnswerOk));  // FonctionParametres
  fetcher->thenAnswer(200, answer(kAnswerOk));  // Navigation
  // A cut connection is not a timeout: the session is not marked out of step, so the fourth
  // request is still sent.
  fetcher->thenFail("error sending request: cut");
  fetcher->thenAnswer(200, answer(""));  // only its order number matters

  const InstanceParameters p = openChannel(*session, std::string("nav-1"));
  EXPECT_EQ(p.version, (ServerVersion{2024, 1, 0}));  // no versionPN: the page's version stays
  EXPECT_EQ(p.navigatorIdentifier, "nav-1");
  EXPECT_EQ(p.firstMonday, parisWallClock(clock->now()));
  // One step for the request and one for its answer. The calls below go on to 3 and 4, then 5 for
  // the request that fails.
  EXPECT_EQ(session->information->order, 2);

  const Json reply = navigate(*session, 16, 7);
  // request hands back the whole decoded payload with its own member names; "data" is not renamed
  // to the "donnees" of this version.
  EXPECT_EQ(reply.dump(), R"({"data":{"ok":true,"z":1}})");

  // Keys are derived again for each request, so a changed key takes effect at once and the third
  // URL must match the "demo" vector.
  session->information->aesKey = "demo";
  EXPECT_THROW(request(*session, "Presence", Json::object()), http::ExchangeError);
  EXPECT_EQ(session->information->order, 5);  // odd: the answer never came
  // Goes out as 6, because the counter stood at 5 without an answer to count. The reply's contents
  // cannot be decoded, hence any exception will do.
  EXPECT_ANY_THROW(request(*session, "Presence", Json::object()));

  const auto seen = fetcher->seen();
  // Four recorded requests show that the failed one also reached the fetcher.
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0].url, std::string("http://h/pronote/appelfonction/8/1234/") + kOrder1ZeroIv);
  EXPECT_EQ(seen[1].url, std::string("http://h/pronote/appelfonction/8/1234/") + kOrder3);
  EXPECT_EQ(seen[2].url, std::string("http://h/pronote/appelfonction/8/1234/") + kOrder5KeyDemo);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].headers, (HeaderPairs{{"Content-Type", "application/json"},
                                          {"User-Agent", kMobileAppUserAgent}}));

  // Envelope members in order, the session number as a number.
  const Json envelope = Json::parse(seen[0].content.value());
  std::vector<std::string> keys;
  for (const auto& [k, v] : envelope.items()) {
    keys.push_back(k);
  }
  // Compares a list of names, so a change in the order of the members fails as well as a changed
  // name.
  EXPECT_EQ(keys, (std::vector<std::string>{"session", "numeroOrdre", "nom", "donneesSec"}));
  EXPECT_TRUE(envelope["session"].is_number());
  EXPECT_EQ(envelope["nom"], "FonctionParametres");

  // Built-in key without the http flag: the IV travels as plain Base64.
  const Json first = sentPayload(0, true);
  // The same parameters appear under both "data" and "donnees", because openChannel does not rely
  // on the version to name them. The Uuid is the Base64 of bytes 00 to 0f.
  EXPECT_EQ(first.dump(),
            R"({"data":{"identifiantNav":"nav-1","Uuid":"AAECAwQFBgcICQoLDA0ODw=="},)"
            R"("donnees":{"identifiantNav":"nav-1","Uuid":"AAECAwQFBgcICQoLDA0ODw=="}})");
  EXPECT_EQ(sentPayload(1, false).dump(),
            R"({"donnees":{"onglet":16,"ongletPrec":7},"_Signature_":{"onglet":16}})");
  // After the failed exchange the next request carries 6.
  const std::string order6 = crypto::aesCbcDecrypt(
      crypto::fromHex(seen[3].url.substr(seen[3].url.rfind('/') + 1)), crypto::md5("demo"),
      crypto::md5(
          std::string("\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f", 16)));
  EXPECT_EQ(order6, "6");
}

// With both layers off, the scripted answer can be written as readable JSON. Its data sits under
// "donnees", which also exercises openChannel's second lookup.
TEST_F(ChannelFixture, OpenChannelReadsInstanceParameters) {
  session->information->skipEncryption = true;
  session->information->skipCompression = true;
  session->information->order = 0;
  const Json data = Json::parse(R"({"identifiantNav":"",
    "General":{"versionPN":"2025.1.3","PremierLundi":{"_T":7,"V":"01/09/2025"},
      "ListePeriodes":[{"N":"P1","G":2,"L":"Trimestre 1","dateDebut":{"_T":7,"V":"01/09/2025"},
                        "dateFin":{"_T":7,"V":"30/11/2025"}}],
      "ListeHeuresFin":{"_T":24,"V":[{"L":"8h55"},{"L":"9h50"}]},"PlacesParJour":20}})");
  // The envelope still says "donneesSec": the session is at 2024.1.0 until this very answer brings
  // 2025.1.3.
  fetcher->thenAnswer(200, Json{{"session", 1234}, {"donneesSec", {{"donnees", data}}}}.dump());
  const InstanceParameters p = openChannel(*session, std::nullopt);
  EXPECT_EQ(p.version, (ServerVersion{2025, 1, 3}));
  ASSERT_EQ(p.periods.size(), 1u);
  EXPECT_EQ(p.periods[0].name, "Trimestre 1");
  EXPECT_EQ(p.periods[0].endDate, local_days{year{2025} / 11 / 30});
  // ListeHeuresFin comes wrapped in an object with its array under "V", while ListePeriodes is a
  // bare array; both forms must be read.
  EXPECT_EQ(p.endings, (std::vector<std::string>{"8h55", "9h50"}));
  EXPECT_EQ(p.blocksPerDay, 20);
  // Both switches off: the payload is embedded as an object.
  EXPECT_TRUE(Json::parse(fetcher->seen()[0].content.value())["donneesSec"].is_object());
  // From now on the answer's version picks the member names.
  EXPECT_STREQ(protocolNames(*session).secureData, "dataSec");
  EXPECT_STREQ(protocolNames(*session).order, "no");
}

// Feeds General members of the wrong type or range. Each case must either be read with defaults or
// end in an error that has a kind; any other exception escapes the catch and fails the test.
TEST_F(ChannelFixture, OpenChannelReadsHostileParametersWithoutALibraryError) {
  session->information->skipEncryption = true;
  session->information->skipCompression = true;
  const std::string monday = R"("PremierLundi":{"_T":7,"V":"01/09/2025"})";
  const std::string dates = R"("dateDebut":"01/09/2025","dateFin":"30/11/2025")";
  struct Case {
    std::string general;
    const char* kind;  // nullptr: read, keeping the page's version
  };
  // Wrong types that can be ignored come first. Numbers outside the range of int are refused
  // instead of cut: 4294967298 is 2^32 + 2 and would become 2 in 32 bits. List entries or a
  // General of the wrong shape give UnreachableError.
  const Case cases[] = {
      {"{" + monday + "}", nullptr},
      {"{" + monday + R"(,"versionPN":7,"PlacesParJour":"x","ListePeriodes":{"V":3}})", nullptr},
      {"{" + monday + R"(,"ListePeriodes":[{"G":"x",)" + dates + "}]}", nullptr},
      {"{" + monday + R"(,"ListePeriodes":[{"G":1e300,)" + dates + "}]}", "MalformedAnswerError"},
      {"{" + monday + R"(,"ListePeriodes":[{"G":4294967298,)" + dates + "}]}",
       "MalformedAnswerError"},
      {"{" + monday + R"(,"PlacesParJour":1e300})", "MalformedAnswerError"},
      {"{" + monday + R"(,"ListePeriodes":[7]})", "UnreachableError"},
      {"5", "UnreachableError"},
      {R"({"PremierLundi":["01/09/2025"]})", "UnreachableError"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.general);
    // openChannel replaces the instance record, so the version is put back to give every case the
    // same start.
    session->instance->version = {2024, 1, 0};
    const Json data = {{"General", Json::parse(c.general)}};
    fetcher->thenAnswer(200, Json{{"session", 1234}, {"donneesSec", {{"data", data}}}}.dump());
    try {
      const InstanceParameters p = openChannel(*session, std::nullopt);
      // Getting here means the answer was read, so a case that names an error kind fails on this
      // line.
      EXPECT_EQ(c.kind, nullptr);
      // No versionPN: the page's version still picks the member names.
      EXPECT_EQ(p.version, (ServerVersion{2024, 1, 0}));
      EXPECT_EQ(p.firstMonday, local_days{year{2025} / 9 / 1});
    } catch (const KindedError& e) {
      ASSERT_NE(c.kind, nullptr) << e.what();
      EXPECT_EQ(e.kind(), c.kind) << e.what();
    }
  }
}

TEST_F(ChannelFixture, PronoteDatesFollowTheParisClockWhateverTheMachineZone) {
  const char* saved = std::getenv("TZ");
  // Copied before setenv, which may invalidate the text that getenv returned. The pointer itself
  // is later used just to tell an unset variable from an empty one.
  const std::string savedZone = saved != nullptr ? saved : "";
  ::setenv("TZ", "America/New_York", 1);
  ::tzset();
  // 23:30 UTC on 31 December 2099 is already 2100 in Paris (18:30 in New York).
  clock->set(sys_days{year{2099} / 12 / 31} + hours{23} + minutes{30});
  fetcher->thenAnswer(200, answer(kAnswerOk));  // no General: the first Monday is now
  const InstanceParameters p = openChannel(*session, std::nullopt);
  // A two-digit year takes its century from the clock's Paris date: that date is already in 2100,
  // so 25 means 2125. Using UTC or New York time would give 2025.
  const LocalTime century = decodePronoteDate("05/03/25 14h30", *clock);
  if (saved != nullptr) {
    ::setenv("TZ", savedZone.c_str(), 1);
  } else {
    ::unsetenv("TZ");
  }
  ::tzset();
  // Paris is one hour ahead of UTC in winter, so 23:30 becomes 00:30 on the next day.
  EXPECT_EQ(p.firstMonday, local_days{year{2100} / 1 / 1} + minutes{30});
  EXPECT_EQ(century, local_days{year{2125} / 3 / 5} + hours{14} + minutes{30});
}

// Covers the four combinations of the two switches, with accented text so that multi-byte
// characters pass through every layer. Requests and answers are checked separately because their
// layering differs.
TEST(ChannelWire, EncodesAndDecodesWithEachSwitchCombination) {
  const Json payload = {{"data", {{"texte", "élève"}}}};
  for (bool skipEnc : {false, true}) {
    for (bool skipComp : {false, true}) {
      SCOPED_TRACE(std::to_string(skipEnc) + std::to_string(skipComp));
      SessionInformation info = sampleInformation();
      info.skipEncryption = skipEnc;
      info.skipCompression = skipComp;
      const Json secure = wire::encodePayload(info, payload, false);
      // The payload stays an object when both layers are off; in the other three combinations it
      // is hex text.
      EXPECT_EQ(secure.is_object(), skipEnc && skipComp);
      if (skipEnc && !skipComp) {
        // The request side compresses the hex text of the JSON.
        EXPECT_EQ(crypto::inflateRaw(crypto::fromHex(secure.get<std::string>())),
                  crypto::toHex(payload.dump()));
      }
      // Answers carry the JSON itself, compressed then encrypted.
      std::string bytes = payload.dump();
      if (!skipComp) {
        bytes = crypto::deflateRaw(bytes);
      }
      Json answerSecure = payload;
      if (!skipEnc) {
        bytes = crypto::aesCbcEncrypt(
            bytes, crypto::md5(""),
            crypto::md5(std::string(reinterpret_cast<const char*>(info.aesIV.data()), 16)));
      }
      // Hex is needed as soon as either layer has turned the JSON into binary; with both off, the
      // object is embedded as it is.
      if (!(skipEnc && skipComp)) {
        answerSecure = crypto::toHex(bytes);
      }
      const Json body = {{"donneesSec", answerSecure}};
      // A zero version selects the oldest names, which is why the body above uses "donneesSec".
      EXPECT_EQ(wire::decodeAnswerBody(info, protocolNames(ServerVersion{}), body.dump()), payload);
    }
  }
}

// Each bad answer must give its error without upsetting the numbering, so all cases run one after
// another on the same session.
TEST_F(ChannelFixture, MapsAnswerFailuresAndKeepsGoing) {
  session->information->skipEncryption = true;
  session->information->skipCompression = true;
  struct Case {
    std::string body;
    const char* kind;  // nullptr: an error without a kind
    const char* message;
  };
  // An Erreur title that contains a known phrase ends as that phrase's error, not as
  // ServerSideError, because the text of the body is searched after any decoding failure. A
  // signature error without MessageErreur gets the default message.
  const std::vector<Case> cases = {
      {R"({"Erreur":{"Titre":"Boom"}})", "ServerSideError", "Boom"},
      {R"({"Erreur":{"G":3}})", "ServerSideError", "Server Error"},
      {R"({"Erreur":{"Titre":"La page a expiré"}})", "SessionExpiredError", nullptr},
      {"<html>La page a expiré</html>", "SessionExpiredError", nullptr},
      {"<p>Votre adresse IP est suspendue</p>", "SuspendedIPError", nullptr},
      {"<p>La page demandée n'existe pas</p>", "PageUnavailableError", nullptr},
      {"<p>Impossible d'afficher la page</p>", "PageUnavailableError", nullptr},
      {"<p>Vous avez dépassé le nombre</p>", "RateLimitedError", nullptr},
      {"<p>Accès refusé</p>", "AccessDeniedError", nullptr},
      {R"({"donneesSec":{"_Signature_":{"Erreur":true,"MessageErreur":"Nope"}}})",
       "ServerSideError", "Nope"},
      {R"({"donneesSec":{"_Signature_":{"Erreur":1}}})", "ServerSideError",
       "An error occurred, server-side"},
      {"<html>other</html>", "JsonInputError", "not valid JSON text (at byte 1)"},
      {R"({"nothing":1})", nullptr, nullptr},
      // 130 KB of nesting, as the body or as the secure data's text: refused
      // as input before anything walks it.
      {std::string(65000, '[') + std::string(65000, ']'), "JsonInputError", nullptr},
      {Json{{"donneesSec", std::string(65000, '{')}}.dump(), "JsonInputError", nullptr},
  };
  // All answers are queued up front and used in order, one per request in the loop below.
  for (const auto& c : cases) {
    fetcher->thenAnswer(200, c.body);
  }
  std::int64_t order = session->information->order;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    try {
      request(*session, "Fn", Json::object());
      ADD_FAILURE() << "no error";
    } catch (const KindedError& e) {
      ASSERT_NE(c.kind, nullptr) << e.kind();
      EXPECT_EQ(e.kind(), c.kind);
      if (c.message) {
        EXPECT_STREQ(e.what(), c.message);
      }
    } catch (const std::exception& e) {
      EXPECT_EQ(c.kind, nullptr) << e.what();
    }
    // The answer is counted before it is decoded, so even a failing one moves the counter by two.
    order += 2;
    EXPECT_EQ(session->information->order, order);
  }
}

// Encryption is off but compression stays on, so the secure data is just the hex of the deflated
// bytes.
TEST_F(ChannelFixture, AnswerInflatingBeyondTheCapFails) {
  session->information->skipEncryption = true;
  // 64 MB and one byte of zeros: a few dozen kilobytes on the wire.
  const std::string bomb = crypto::deflateRaw(std::string(crypto::kMaxInflatedBytes + 1, '\0'));
  fetcher->thenAnswer(200, answer(crypto::toHex(bomb)));
  try {
    request(*session, "Fn", Json::object());
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    // The message arrives unchanged because the body is hex digits inside a small envelope and
    // contains none of the phrases that would replace the error.
    EXPECT_STREQ(e.what(), "inflate failed: the answer inflates to more than 64 MB");
  }
}

TEST_F(ChannelFixture, TimedOutRequestLeavesTheSessionExpired) {
  fetcher->then([](const FetcherRequest&) -> FetcherResponse { throw TimeoutError(); });
  // The timeout itself reaches the caller as it is; the expired state shows from the next request
  // on.
  EXPECT_THROW(request(*session, "Fn", Json::object()), TimeoutError);
  // The server may or may not have counted that request: no later number can
  // match, so nothing more is sent.
  EXPECT_THROW(request(*session, "Fn", Json::object()), SessionExpiredError);
  // A count of one proves that the second request was refused before reaching the fetcher.
  EXPECT_EQ(fetcher->seen().size(), 1u);
}

// The first task spins until released and the others wait behind it, which fills the queue exactly
// to its cap.
TEST(RequestQueueAdmission, RefusesTasksBeyondTheCapWhileOneIsStuck) {
  RequestQueue queue;
  std::atomic<bool> release{false};
  std::atomic<int> done{0};
  std::vector<std::thread> admitted;
  for (std::uint64_t i = 0; i < RequestQueue::kMaxAdmitted; ++i) {
    admitted.emplace_back([&] {
      queue.run([&] {
        while (!release) {
          std::this_thread::yield();
        }
        ++done;
      });
    });
    // Waits until this thread's task is counted, so the queue is known to be full when the loop
    // ends. The running task counts as pending too.
    while (queue.pending() < i + 1) {
      std::this_thread::yield();
    }
  }
  // An EXPECT and not an ASSERT: returning early would destroy threads that are still joinable,
  // which ends the program.
  EXPECT_THROW(queue.run([] { return 0; }), TimeoutError);
  release = true;
  for (auto& t : admitted) {
    t.join();
  }
  EXPECT_EQ(done.load(), static_cast<int>(RequestQueue::kMaxAdmitted));
  // Once the admitted tasks have finished, their places are free and the queue takes work again.
  EXPECT_EQ(queue.run([] { return 7; }), 7);
}

TEST(RequestQueueOrder, RunsOneAtATimeInSubmissionOrderPastFailures) {
  RequestQueue queue;
  std::atomic<bool> release{false};
  std::atomic<int> running{0};
  std::atomic<int> maxRunning{0};
  std::vector<int> order;
  std::mutex orderMutex;
  // id and fail are copied into the task because they are parameters that end with this call; the
  // counters and the mutex outlive the threads, so references are enough.
  auto task = [&](int id, bool fail) {
    return [&, id, fail] {
      // Were two tasks to overlap, this increment would give 2 and maxRunning would record it.
      const int now = ++running;
      maxRunning = std::max(maxRunning.load(), now);
      // Task 0 holds the queue until all five are submitted, so the order seen afterwards comes
      // from the queue and not from the timing of the threads.
      if (id == 0) {
        while (!release) {
          std::this_thread::yield();
        }
      }
      {
        std::lock_guard lock(orderMutex);
        order.push_back(id);
      }
      // Lowered before the throw, so a failing task does not leave the count raised for the next
      // one.
      --running;
      if (fail) {
        throw std::runtime_error("task failed");
      }
      return id;
    };
  };
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int id = 0; id < 5; ++id) {
    // Copies id, since the loop changes it while the thread may still be starting.
    threads.emplace_back([&, id] {
      try {
        // Tasks 1 and 3 throw. run passes the exception back to the thread that submitted the
        // task, where it is counted.
        queue.run(task(id, id == 1 || id == 3));
      } catch (const std::runtime_error&) {
        ++failures;
      }
    });
    // Submit in a known order: wait until this task is queued.
    while (queue.pending() < static_cast<std::uint64_t>(id) + 1) {
      std::this_thread::yield();
    }
  }
  release = true;
  for (auto& t : threads) {
    t.join();
  }
  // All five ids appear, so the failures of 1 and 3 did not stop 2 and 4 from running.
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_EQ(maxRunning.load(), 1);
  EXPECT_EQ(failures.load(), 2);
  // Failed tasks must give up their place as well, or the count would stay above zero.
  EXPECT_EQ(queue.pending(), 0u);
}

TEST_F(ChannelFixture, FileLinks) {
  // Kind 0 with no url member, so the address comes from the name.
  const FileLink web = fileLink(*session, Json{{"G", 0}, {"N", "5"}, {"L", "https://site/doc"}});
  EXPECT_EQ(web.url, "https://site/doc");
  session->information->aesKey = "demo";
  // The reference {"N":"77","Actif":true} is 23 bytes, padded to 32 and written as 64 hex
  // characters. The file name is percent-encoded, so its space becomes %20.
  const FileLink file = fileLink(*session, Json{{"G", 1}, {"N", "77"}, {"L", "a b.pdf"}});
  EXPECT_EQ(
      file.url,
      "http://h/pronote/FichiersExternes/"
      "b67f55e81fea2adfa0c35483fafb86aac5cfc1f371389176114eeffebee928ef/a%20b.pdf?Session=1234");
  EXPECT_EQ(toJson(file).dump(),
            R"({"kind":1,"name":"a b.pdf","url":")" + file.url + R"(","id":"77"})");
  EXPECT_TRUE(fetcher->seen().empty());
}

}  // namespace
}  // namespace ardelle::pronote
