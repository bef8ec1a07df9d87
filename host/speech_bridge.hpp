#pragma once
// The page's native speech commands over a SpeechBackend: speech_voices,
// speech_speak, speech_stop, speech_rate, and the events speech-start,
// speech-end and speech-boundary, delivered on the main loop in the order the
// synthesiser reported them.
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/bridge/command_table.hpp"
#include "host/speech_backend.hpp"

namespace ardelle::host {

class SpeechBridge {
 public:
  // Hands a task to the main loop (MainLoopQueue::post in the program).
  using Poster = std::function<void(std::function<void()>)>;
  // Broadcasts an event to the pages; called on the main loop only.
  using Emitter = std::function<void(const std::string& event, const Json& payload)>;

  // `backend` must outlive the bridge; so must whatever `post` runs on.
  SpeechBridge(SpeechBackend& backend, Poster post, Emitter emit);
  // Detaches from the backend: it reports nothing here from then on.
  ~SpeechBridge();

  SpeechBridge(const SpeechBridge&) = delete;
  SpeechBridge& operator=(const SpeechBridge&) = delete;

  // Adds the four commands, accepted from the main window's page only.
  void registerCommands(bridge::CommandTable& table);

  Json voices();
  Json speak(const Json& args);
  Json stop();
  Json setRate(const Json& args);

 private:
  void onBackendEvent(const SpeechEvent& event);  // any thread
  void deliver(const SpeechEvent& event);         // main loop
  void deliverEarly(std::uint64_t messageId);     // main loop

  SpeechBackend& backend_;
  Poster post_;
  Emitter emit_;

  std::mutex mutex_;
  std::optional<int> rate_;  // none until the page sets one
  std::uint64_t nextUtterance_ = 1;
  std::map<std::uint64_t, std::string> utterances_;  // message id → utterance id
  // Events that overtook speak() returning their message id.
  std::map<std::uint64_t, std::vector<SpeechEvent>> early_;
};

// The page's rate multiplier (0.5 to 2, 1 normal) as speech-dispatcher's
// −100 .. 100 (0 normal), on a log scale so that half and double speed are
// symmetric. Out-of-range multipliers are clamped.
int speechdRate(double multiplier);

}  // namespace ardelle::host
