#pragma once
// Speech through speech-dispatcher (libspeechd): the synthesiser, voice and
// rate the teacher chose for the whole desktop, French voices through
// espeak-ng at least. Connects on first use; when speech-dispatcher cannot be
// reached the backend says so and tries again a little later.
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "host/speech_backend.hpp"

namespace ardelle::host {

class SpeechdBackend final : public SpeechBackend {
 public:
  // `socketPath`: a private speech-dispatcher's socket; empty uses the
  // session's (started on demand, as screen readers do).
  explicit SpeechdBackend(std::string socketPath = {});
  ~SpeechdBackend() override;
  SpeechdBackend(const SpeechdBackend&) = delete;
  SpeechdBackend& operator=(const SpeechdBackend&) = delete;

  void setEventHandler(EventHandler handler) override;
  bool available() override;
  std::vector<SpeechVoice> voices() override;
  std::uint64_t speak(const SpeechRequest& request) override;
  void stop() override;

 private:
  bool connectLocked();
  void disconnectLocked();
  void report(const SpeechEvent& event) const;
  friend struct SpeechdCallbacks;

  struct Connection;  // libspeechd's connection (an anonymous struct there)

  std::string socketPath_;
  EventHandler handler_;
  std::mutex mutex_;
  std::unique_ptr<Connection> connection_;
  int clientId_ = -1;
  std::chrono::steady_clock::time_point retryAfter_{};
};

// `text` as SSML with a mark before each word whose name is the word's
// position in UTF-16 code units (what the page's character indexes count),
// so the synthesiser's index marks tell where it is.
std::string ssmlWithMarks(std::string_view text);

}  // namespace ardelle::host
