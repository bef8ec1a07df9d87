// The native speech commands over a fake synthesiser (argument handling,
// utterance ids, events back on the main loop in order), speech-dispatcher out
// of reach, and one real espeak-ng rendering of what the backend sends.
#include "host/speech_bridge.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "host/main_loop_queue.hpp"
#include "host/speechd_backend.hpp"
#include "host/test_process.hpp"

namespace ardelle::host {
namespace {

using testing::run;

// Plays the synthesiser without a speech server: speak() records the request and hands out the
// next id, and a test acts as the server by calling fire() with that id. One mutex covers both
// swapping the handler and running it, so setEventHandler() waits for a handler in progress, and
// the handler must not call it.
class FakeSpeech final : public SpeechBackend {
 public:
  void setEventHandler(EventHandler handler) override {
    const std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
  }
  bool available() override { return reachable; }
  std::vector<SpeechVoice> voices() override { return installed; }
  std::uint64_t speak(const SpeechRequest& request) override {
    const std::uint64_t id = nextId++;
    requests.push_back(request);
    // The join makes the overtaking certain rather than a matter of timing: the handler has
    // finished before the caller learns the id. A caller that kept a lock the handler also takes
    // would hang here.
    if (startBeforeReturning) {
      // The synthesiser's thread reports the start before speak() returns.
      std::thread([this, id] { fire({SpeechEvent::Kind::Started, id, 0}); }).join();
    }
    return id;
  }
  void stop() override { ++stops; }

  // As libspeechd's thread would.
  void fire(const SpeechEvent& e) {
    const std::lock_guard lock(mutex_);
    if (handler_) {
      handler_(e);
    }
  }

  bool reachable = true;
  bool startBeforeReturning = false;
  std::vector<SpeechVoice> installed;
  std::vector<SpeechRequest> requests;
  // The first utterance of a test gets message id 40, which the tests below rely on when they fire
  // events by hand.
  std::uint64_t nextId = 40;
  int stops = 0;

 private:
  std::mutex mutex_;
  EventHandler handler_;
};

struct Emitted {
  std::string event;
  Json payload;
  bool onLoopThread;
};

class SpeechBridgeTest : public ::testing::Test {
 protected:
  // Builds a main context of its own, so that posted tasks wait until a test pumps it with
  // pumpUntil().
  SpeechBridgeTest()
      : context_(g_main_context_new()),
        queue_(std::make_unique<MainLoopQueue>(context_)),
        bridge_(std::make_unique<SpeechBridge>(
            fake_, [this](std::function<void()> t) { queue_->post(std::move(t)); },
            [this](const std::string& e, const Json& p) {
              emitted_.push_back({e, p, std::this_thread::get_id() == loopThread_});
            })) {
    bridge_->registerCommands(table_);
  }
  ~SpeechBridgeTest() override {
    // The bridge goes first, as its poster reaches through queue_; the queue goes next, as it was
    // built on the context released last. Left to the implicit member destruction, both would
    // still exist when the context is released.
    bridge_.reset();
    queue_.reset();
    g_main_context_unref(context_);
  }
  SpeechBridgeTest(const SpeechBridgeTest&) = delete;
  SpeechBridgeTest& operator=(const SpeechBridgeTest&) = delete;

  bridge::Reply call(const std::string& name, const Json& args,
                     bridge::Origin origin = bridge::Origin::MainWindow) {
    bridge::NullEventSink sink;
    return table_.dispatch(origin, name, args, sink);
  }
  // Runs the loop until `count` events were emitted (bounded: a hang guard).
  const std::vector<Emitted>& pumpUntil(std::size_t count) {
    // Each pass handles what is ready without blocking, then sleeps 1 ms, so a missing event costs
    // 1000 passes, at least a second. The loop may end with too few events, so callers check the
    // size themselves.
    for (int i = 0; i < 1000 && emitted_.size() < count; ++i) {
      g_main_context_iteration(context_, FALSE);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return emitted_;
  }

  FakeSpeech fake_;
  GMainContext* context_;
  std::unique_ptr<MainLoopQueue> queue_;
  std::thread::id loopThread_ = std::this_thread::get_id();
  std::vector<Emitted> emitted_;
  std::unique_ptr<SpeechBridge> bridge_;
  bridge::CommandTable table_;
};

TEST_F(SpeechBridgeTest, VoicesSayWhetherSpeechIsAvailable) {
  fake_.reachable = false;
  auto r = call("speech_voices", Json::object());
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.value, (Json{{"available", false}, {"voices", Json::array()}}));
  // The fake's speak() succeeds even when unreachable, so this refusal has to come from the
  // command side. Stopping is still accepted, as it asks for nothing to be spoken.
  EXPECT_FALSE(call("speech_speak", {{"text", "Bonjour"}}).ok);
  EXPECT_TRUE(call("speech_stop", Json::object()).ok);

  fake_.reachable = true;
  // The variant "none" is expected to vanish from the reply, while "klatt" is passed on.
  fake_.installed = {{"French (France)", "fr-FR", "none"}, {"fr+klatt", "fr", "klatt"}};
  r = call("speech_voices", Json::object());
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.value, (Json{{"available", true},
                           {"voices",
                            {{{"name", "French (France)"}, {"language", "fr-FR"}},
                             {{"name", "fr+klatt"}, {"language", "fr"}, {"variant", "klatt"}}}}}));
}

TEST_F(SpeechBridgeTest, SpeakHandsTheSynthesiserTextVoiceRateAndLanguage) {
  ASSERT_TRUE(call("speech_speak", {{"text", "Avant"}}).ok);
  ASSERT_TRUE(call("speech_rate", {{"rate", 2}}).ok);
  auto first = call("speech_speak", {{"text", "Bonjour"}});
  auto second = call(
      "speech_speak",
      {{"text", "Hello"}, {"voice", "English (Great Britain)"}, {"rate", 0.5}, {"language", "en"}});
  ASSERT_TRUE(first.ok && second.ok);
  EXPECT_NE(first.value["utteranceId"], second.value["utteranceId"]);
  ASSERT_EQ(fake_.requests.size(), 3U);
  // No rate asked for yet: the one the teacher configured stays.
  EXPECT_FALSE(fake_.requests[0].rate);
  // Drops the "Avant" request, so that index 0 is `first`, index 1 is `second`, and the count
  // expected at the end is 2.
  fake_.requests.erase(fake_.requests.begin());
  EXPECT_EQ(fake_.requests[0].text, "Bonjour");
  EXPECT_EQ(fake_.requests[0].language, "fr");
  EXPECT_FALSE(fake_.requests[0].voice);
  EXPECT_EQ(fake_.requests[0].rate, 100);  // the rate set before
  EXPECT_EQ(fake_.requests[1].voice, "English (Great Britain)");
  EXPECT_EQ(fake_.requests[1].rate, -100);  // this utterance's own
  EXPECT_EQ(fake_.requests[1].language, "en");

  ASSERT_TRUE(call("speech_stop", Json::object()).ok);
  EXPECT_EQ(fake_.stops, 1);

  // Refused before reaching the synthesiser: ill-typed arguments, other callers.
  EXPECT_FALSE(call("speech_speak", Json::object()).ok);
  EXPECT_FALSE(call("speech_speak", {{"text", 3}}).ok);
  EXPECT_FALSE(call("speech_rate", {{"rate", "fast"}}).ok);
  EXPECT_FALSE(call("speech_speak", {{"text", "x"}}, bridge::Origin::EntWindow).ok);
  EXPECT_FALSE(call("speech_voices", Json::object(), bridge::Origin::Cli).ok);
  EXPECT_EQ(fake_.requests.size(), 2U);
}

TEST(SpeechRate, PageMultiplierMapsOntoSpeechDispatchersScale) {
  // The middle values follow 100 times the base-2 logarithm: 1.05 gives 7.04, so 7, and 1.5 gives
  // 58.496, so 58. Zero has no finite logarithm, so it has to be raised to 0.5 first.
  const std::vector<std::pair<double, int>> cases = {
      {1.0, 0}, {0.5, -100}, {2.0, 100}, {1.05, 7}, {1.5, 58}, {4.0, 100}, {0.1, -100}, {0, -100}};
  for (const auto& [multiplier, rate] : cases) {
    EXPECT_EQ(speechdRate(multiplier), rate) << multiplier;
  }
}

TEST_F(SpeechBridgeTest, EventsReachThePageOnTheMainLoopInOrder) {
  const std::string id = call("speech_speak", {{"text", "Bonjour Léa"}}).value["utteranceId"];
  std::thread synthesiser([this] {
    fake_.fire({SpeechEvent::Kind::Started, 40, 0});
    // "Bonjour " is eight code units long, so a boundary at 8 is the start of "Léa".
    fake_.fire({SpeechEvent::Kind::Boundary, 40, 8});
    fake_.fire({SpeechEvent::Kind::Ended, 40, 0});
    fake_.fire({SpeechEvent::Kind::Ended, 99, 0});  // not one of ours yet: held back
  });
  synthesiser.join();
  const auto& e = pumpUntil(3);
  ASSERT_EQ(e.size(), 3U);
  EXPECT_EQ(e[0].event, "speech-start");
  EXPECT_EQ(e[0].payload, (Json{{"utteranceId", id}}));
  EXPECT_EQ(e[1].event, "speech-boundary");
  EXPECT_EQ(e[1].payload, (Json{{"utteranceId", id}, {"charIndex", 8}}));
  EXPECT_EQ(e[2].event, "speech-end");
  EXPECT_EQ(e[2].payload, (Json{{"utteranceId", id}, {"interrupted", false}}));
  for (const auto& x : e) {
    EXPECT_TRUE(x.onLoopThread) << x.event;
  }
}

TEST_F(SpeechBridgeTest, AStartThatOvertakesSpeakStillComesFirst) {
  fake_.startBeforeReturning = true;
  pumpUntil(0);
  const std::string id = call("speech_speak", {{"text", "Bonjour"}}).value["utteranceId"];
  // The start was reported before the bridge knew id 40, this cancel after; both must come out in
  // that order. A cancel reaches the page as an end with `interrupted` true.
  fake_.fire({SpeechEvent::Kind::Cancelled, 40, 0});
  const auto& e = pumpUntil(2);
  ASSERT_EQ(e.size(), 2U);
  EXPECT_EQ(e[0].event, "speech-start");
  EXPECT_EQ(e[1].payload, (Json{{"utteranceId", id}, {"interrupted", true}}));
}

// Blank text still gets an utterance id and an end, so a page waiting for the end is not left
// hanging, yet the synthesiser never sees it and no start is expected.
TEST_F(SpeechBridgeTest, NothingToSayEndsAtOnce) {
  const auto r = call("speech_speak", {{"text", "  \n"}});
  ASSERT_TRUE(r.ok);
  EXPECT_TRUE(fake_.requests.empty());
  const auto& e = pumpUntil(1);
  ASSERT_EQ(e.size(), 1U);
  EXPECT_EQ(e[0].payload, (Json{{"utteranceId", r.value["utteranceId"]}, {"interrupted", false}}));
}

// The constructor does not connect, so the first attempt is made by available(). Calls that follow
// within the retry delay fail without trying the socket again, and stop() does nothing without a
// connection.
TEST(SpeechdBackend, UnreachableSpeechDispatcherIsReportedNotFatal) {
  SpeechdBackend backend("/nonexistent/ardelle-test/speechd.sock");
  EXPECT_FALSE(backend.available());
  EXPECT_TRUE(backend.voices().empty());
  EXPECT_THROW(backend.speak({"Bonjour", std::nullopt, 0, "fr"}), std::runtime_error);
  backend.stop();
}

TEST(SpeechMarks, EachWordIsMarkedWithItsUtf16Position) {
  // Counting L, é, a and the space as one unit each puts "&" at 4 and "<" at 6. The é takes two
  // bytes but one unit, and an escaped character still counts as the one character it was.
  EXPECT_EQ(ssmlWithMarks("Léa & <Tom>"),
            "<speak><mark name=\"0\"/>Léa <mark name=\"4\"/>&amp; "
            "<mark name=\"6\"/>&lt;Tom&gt;</speak>");
  // A character outside the basic plane counts two units, as in the page.
  EXPECT_EQ(ssmlWithMarks("😀 ok\n"), "<speak><mark name=\"0\"/>😀 <mark name=\"3\"/>ok\n</speak>");
  EXPECT_EQ(ssmlWithMarks(""), "<speak></speak>");
}

// What the backend sends is valid SSML that espeak-ng (the French voice
// behind speech-dispatcher) renders. Written to a file: no sound card here.
TEST(EspeakNg, RendersTheMarkedFrenchTextToAWaveFile) {
  const auto dir =
      std::filesystem::temp_directory_path() / ("ardelle-espeak-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const auto voices = dir / "voices.txt";
  // The size is looked at only after a successful run, as file_size() throws for a missing file; a
  // listing under 40 bytes is taken to name no voice.
  if (run({"espeak-ng", "--voices=fr"}, voices) != 0 || std::filesystem::file_size(voices) < 40) {
    std::filesystem::remove_all(dir);
    GTEST_SKIP() << "espeak-ng or its French voice data is not installed";
  }
  const std::string sentence = "Bonjour Léa, voici vos cours de demain : 3 cours.";
  const auto render = [&](const std::string& name, std::vector<std::string> options) {
    const auto wav = dir / name;
    std::vector<std::string> args = {"espeak-ng", "-v", "fr", "-w", wav.string()};
    args.insert(args.end(), options.begin(), options.end());
    EXPECT_EQ(run(args, dir / "out.txt"), 0) << name;
    std::ifstream in(wav, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  };
  const std::string marked = render("marked.wav", {"-m", ssmlWithMarks(sentence)});
  const std::string plain = render("plain.wav", {sentence});
  // Both files are in memory by now; removing the directory before the assertions leaves nothing
  // behind when ASSERT_GT returns early.
  std::filesystem::remove_all(dir);
  // Guards the lines below: on a much shorter string substr(8, 4) would throw, and the unsigned
  // subtraction of 44 would wrap round to a huge number that passes the length check.
  ASSERT_GT(marked.size(), 44U);
  EXPECT_EQ(marked.substr(0, 4), "RIFF");
  EXPECT_EQ(marked.substr(8, 4), "WAVE");
  // 22,050 samples of 16 bits a second: a sentence of a dozen syllables
  // lasts well over a second; a silent or truncated file would not.
  EXPECT_GT(marked.size() - 44, 22050U * 2);
  // The marks are instructions, not words: read out, they would make the
  // utterance several times longer than the plain sentence.
  EXPECT_LT(static_cast<double>(marked.size()), 1.2 * static_cast<double>(plain.size()));
}

}  // namespace
}  // namespace ardelle::host
