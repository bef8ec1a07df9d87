// The speech-dispatcher backend against a private speech-dispatcher started
// for the test (its own socket and configuration, espeak-ng as synthesiser).
// There is no sound card here: the server reports an utterance's start and
// its first index mark, but never its end, so only those are checked.
#include "host/speechd_backend.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>

#include "host/test_process.hpp"

namespace ardelle::host {
namespace {

class PrivateSpeechDispatcher {
 public:
  PrivateSpeechDispatcher() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "ardelle-speechd.XXXXXX").string();
    dir_ = mkdtemp(pattern.data());
    const auto conf = dir_ / "conf";
    std::error_code ec;
    std::filesystem::copy("/etc/speech-dispatcher", conf, std::filesystem::copy_options::recursive,
                          ec);
    if (ec) {
      return;
    }
    std::ofstream(conf / "speechd.conf", std::ios::app)
        << "\nDefaultLanguage \"fr\"\nAddModule \"espeak-ng\" \"sd_espeak-ng\" "
           "\"espeak-ng.conf\"\nDefaultModule espeak-ng\n";
    std::filesystem::create_directories(dir_ / "run");
    pid_ = testing::spawn({"speech-dispatcher", "-s", "-t", "0", "-C", conf.string(), "-S",
                           socket().string(), "-L", (dir_ / "run").string()},
                          dir_ / "out.txt",
                          {"HOME=" + dir_.string(), "XDG_RUNTIME_DIR=" + (dir_ / "run").string()});
    for (int i = 0; pid_ > 0 && i < 500 && !std::filesystem::exists(socket()); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  PrivateSpeechDispatcher(const PrivateSpeechDispatcher&) = delete;
  PrivateSpeechDispatcher& operator=(const PrivateSpeechDispatcher&) = delete;
  ~PrivateSpeechDispatcher() {
    if (pid_ > 0) {
      // It ends its synthesiser module at once, but may itself linger on the
      // utterance the missing sound card never finished: then it is killed.
      kill(pid_, SIGTERM);
      testing::waitFor(pid_, std::chrono::seconds(3));
    }
    std::filesystem::remove_all(dir_);
  }
  [[nodiscard]] bool running() const { return pid_ > 0 && std::filesystem::exists(socket()); }
  [[nodiscard]] std::filesystem::path socket() const { return dir_ / "run" / "speechd.sock"; }

 private:
  std::filesystem::path dir_;
  pid_t pid_ = -1;
};

TEST(SpeechdBackend, SpeaksFrenchThroughAPrivateSpeechDispatcher) {
  PrivateSpeechDispatcher server;
  if (!server.running()) {
    GTEST_SKIP() << "speech-dispatcher is not installed or did not start";
  }
  std::mutex mutex;
  std::condition_variable cv;
  std::vector<SpeechEvent> events;
  {
    SpeechdBackend backend(server.socket().string());
    backend.setEventHandler([&](const SpeechEvent& e) {
      const std::lock_guard lock(mutex);
      events.push_back(e);
      cv.notify_all();
    });
    ASSERT_TRUE(backend.available());
    const auto voices = backend.voices();
    const auto french = std::count_if(voices.begin(), voices.end(), [](const SpeechVoice& v) {
      return v.language.rfind("fr", 0) == 0;
    });
    if (french == 0) {
      GTEST_SKIP() << "no French voice (speech-dispatcher-espeak-ng missing?)";
    }
    const std::uint64_t id =
        backend.speak({"Bonjour Léa, voici vos cours.", "French (France)", 20, "fr"});
    std::unique_lock lock(mutex);
    const bool heard = cv.wait_for(lock, std::chrono::seconds(20), [&] {
      return std::count_if(events.begin(), events.end(),
                           [&](const SpeechEvent& e) { return e.messageId == id; }) >= 2;
    });
    ASSERT_TRUE(heard) << "no start and index mark within the hang guard";
    EXPECT_EQ(events[0].kind, SpeechEvent::Kind::Started);
    EXPECT_EQ(events[1].kind, SpeechEvent::Kind::Boundary);
    EXPECT_EQ(events[1].charIndex, 0U);
    lock.unlock();
    backend.stop();
  }  // closing the connection while speech-dispatcher still holds the utterance
}

}  // namespace
}  // namespace ardelle::host
