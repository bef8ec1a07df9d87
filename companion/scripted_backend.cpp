/*
 * Hands requests to the scripted model and streams its spoken answer as a status, word tokens,
 * then a done event.
 */
#include "companion/scripted_backend.hpp"

#include "companion/stream_events.hpp"

namespace ardelle::companion {

Json ScriptedBackend::complete(const Json& request) { return model_.complete(request["messages"]); }

void ScriptedBackend::stream(const Json& request, const EventWriter& write) {
  const std::string answer = ScriptedModel::spokenAnswer(request["message"].get<std::string>());
  // A false from write ends the stream at once, so doneEvent follows only a complete answer.
  if (!write(statusEvent("Réflexion en cours..."))) {
    return;
  }
  for (const auto& piece : wordPieces(answer)) {
    if (!write(tokenEvent(piece))) {
      return;
    }
  }
  write(doneEvent());
}

std::string ScriptedBackend::transcribe(const Recording& /*recording*/) { return transcript_; }

}  // namespace ardelle::companion
