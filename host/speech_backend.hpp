#pragma once
// The synthesiser behind the page's native speech commands, behind a small
// interface so the bridge logic is tested with a fake and the program uses
// speech-dispatcher.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ardelle::host {

struct SpeechVoice {
  std::string name;
  std::string language;
  std::string variant;  // empty when the synthesiser gives none
};

struct SpeechRequest {
  std::string text;
  std::optional<std::string> voice;  // a name from voices()
  // −100 .. 100, 0 the synthesiser's normal rate; none keeps the rate the
  // teacher configured for speech-dispatcher.
  std::optional<int> rate;
  std::string language = "fr";
};

// Reported by the synthesiser for an utterance it was given, from any thread.
struct SpeechEvent {
  enum class Kind : std::uint8_t { Started, Ended, Cancelled, Boundary };
  Kind kind = Kind::Started;
  std::uint64_t messageId = 0;  // as speak() returned it
  std::size_t charIndex = 0;    // Boundary: where the next word starts (UTF-16 units)
};

class SpeechBackend {
 public:
  using EventHandler = std::function<void(const SpeechEvent&)>;
  virtual ~SpeechBackend() = default;

  // Called on the synthesiser's own thread. Safe to replace (or clear, with
  // nullptr) while it runs: once this returns, the old handler is not called.
  virtual void setEventHandler(EventHandler handler) = 0;
  // Whether the synthesiser can be reached now (connecting if need be).
  virtual bool available() = 0;
  virtual std::vector<SpeechVoice> voices() = 0;
  // Queues the utterance and returns its message id. Throws
  // std::runtime_error when the synthesiser refuses it or cannot be reached.
  virtual std::uint64_t speak(const SpeechRequest& request) = 0;
  // Stops the current utterance and drops those queued.
  virtual void stop() = 0;
};

}  // namespace ardelle::host
