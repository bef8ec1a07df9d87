#pragma once
// The backend of --scripted: the scripted model answers completions and the
// spoken conversation; every recording "says" the configured transcript.
#include <string>

#include "companion/backend.hpp"
#include "companion/scripted_model.hpp"

namespace ardelle::companion {

class ScriptedBackend final : public Backend {
 public:
  explicit ScriptedBackend(std::string transcript)
      : transcript_(std::move(transcript)), model_(&localDate) {}

  Json complete(const Json& request) override;
  void stream(const Json& request, const EventWriter& write) override;
  std::string transcribe(const Recording& recording) override;

 private:
  std::string transcript_;
  ScriptedModel model_;
};

}  // namespace ardelle::companion
