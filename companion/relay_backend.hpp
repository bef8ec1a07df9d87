#pragma once
// The backend that relays to real services: an OpenAI-compatible
// chat-completions endpoint (a local llama.cpp or Ollama server, or a hosted
// one) and an OpenAI-compatible transcription endpoint (a whisper.cpp server).
#include "companion/backend.hpp"
#include "companion/settings.hpp"

namespace ardelle::companion {

class RelayBackend final : public Backend {
 public:
  explicit RelayBackend(Settings settings) : settings_(std::move(settings)) {}

  Json complete(const Json& request) override;
  void stream(const Json& request, const EventWriter& write) override;
  std::string transcribe(const Recording& recording) override;

 private:
  Settings settings_;
};

// The system prompt of spoken conversations, which have no tools.
const char* spokenSystemPrompt();

}  // namespace ardelle::companion
