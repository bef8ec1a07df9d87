/*
 * Exposes speech commands to the page and translates the synthesiser's events into page events.
 * speak() maps the backend's message id to an utterance id of its own, and deliver() uses that map
 * to name the utterance in each event. Events can overtake the recording of their id, so they wait
 * in early_ until speak() has caught up. mutex_ guards the maps, the default rate and the counter,
 * and is not held while calling the backend or emitting.
 */
#include "host/speech_bridge.hpp"

#include <algorithm>
#include <cmath>

#include "core/common/errors.hpp"
#include "core/common/log.hpp"
#include "core/common/text.hpp"

namespace ardelle::host {

int speechdRate(double multiplier) {
  const double m = std::clamp(multiplier, 0.5, 2.0);
  return static_cast<int>(std::lround(std::log2(m) * 100.0));
}

SpeechBridge::SpeechBridge(SpeechBackend& backend, Poster post, Emitter emit)
    : backend_(backend), post_(std::move(post)), emit_(std::move(emit)) {
  backend_.setEventHandler([this](const SpeechEvent& e) { onBackendEvent(e); });
}

// The backend outlives the bridge, and its handler captures `this`; clearing it stops further
// calls into a destroyed object.
SpeechBridge::~SpeechBridge() { backend_.setEventHandler(nullptr); }

void SpeechBridge::registerCommands(bridge::CommandTable& table) {
  using bridge::ArgType;
  const unsigned mainOnly = bridge::access::kMain;
  table.add({"speech_voices", {}, [this](const Json&, const auto&) { return voices(); }, mainOnly});
  table.add({"speech_speak",
             {{"text", ArgType::String},
              {"voice", ArgType::String, true},
              {"rate", ArgType::Number, true},
              {"language", ArgType::String, true}},
             [this](const Json& args, const auto&) { return speak(args); },
             mainOnly});
  table.add({"speech_stop", {}, [this](const Json&, const auto&) { return stop(); }, mainOnly});
  table.add({"speech_rate",
             {{"rate", ArgType::Number}},
             [this](const Json& args, const auto&) { return setRate(args); },
             mainOnly});
}

Json SpeechBridge::voices() {
  Json list = Json::array();
  // An unreachable synthesiser is an ordinary answer here, with an empty list, whereas speak()
  // reports it as an error.
  if (!backend_.available()) {
    return {{"available", false}, {"voices", list}};
  }
  for (const auto& v : backend_.voices()) {
    Json voice{{"name", v.name}, {"language", v.language}};
    if (!v.variant.empty() && v.variant != "none") {
      voice["variant"] = v.variant;
    }
    list.push_back(std::move(voice));
  }
  return {{"available", true}, {"voices", std::move(list)}};
}

Json SpeechBridge::speak(const Json& args) {
  SpeechRequest request;
  request.text = args["text"].get<std::string>();
  if (args.contains("voice") && args["voice"].is_string()) {
    request.voice = args["voice"].get<std::string>();
  }
  if (args.contains("language") && args["language"].is_string() &&
      !args["language"].get<std::string>().empty()) {
    request.language = args["language"].get<std::string>();
  }
  std::string utterance;
  {
    const std::lock_guard lock(mutex_);
    // The default set by speech_rate, possibly none; a numeric rate in the call replaces it below.
    request.rate = rate_;
    utterance = "u" + std::to_string(nextUtterance_++);
  }
  if (args.contains("rate") && args["rate"].is_number()) {
    request.rate = speechdRate(args["rate"].get<double>());
  }
  // Checked before the backend is consulted, so blank text succeeds even when the synthesiser is
  // unreachable.
  if (text::trim(request.text).empty()) {
    // Nothing to say: the page's queue still hears that it is over.
    post_([this, utterance] {
      emit_("speech-end", {{"utteranceId", utterance}, {"interrupted", false}});
    });
    return {{"utteranceId", utterance}};
  }
  if (!backend_.available()) {
    throw PlainTextError("speech_speak: speech-dispatcher cannot be reached");
  }
  std::uint64_t id = 0;
  try {
    // Called without mutex_, so deliver() can run meanwhile and park events for an id not yet
    // recorded.
    id = backend_.speak(request);
  } catch (const std::runtime_error& e) {
    throw PlainTextError(std::string("speech_speak: ") + e.what());
  }
  bool overtaken = false;
  {
    const std::lock_guard lock(mutex_);
    utterances_[id] = utterance;
    // Say the backend returns 7 and its Started event was delivered first: early_[7] already holds
    // it, and a replay must be posted. Recording the id and looking for early events under one
    // lock leaves no gap in which an event could be missed.
    overtaken = early_.count(id) != 0;
  }
  if (overtaken) {
    post_([this, id] { deliverEarly(id); });
  }
  return {{"utteranceId", utterance}};
}

Json SpeechBridge::stop() {
  // No speech-end is emitted here and the map is left alone: both follow when the backend reports
  // the cancelled utterances.
  if (backend_.available()) {
    backend_.stop();
  }
  return nullptr;
}

Json SpeechBridge::setRate(const Json& args) {
  const int rate = speechdRate(args["rate"].get<double>());
  const std::lock_guard lock(mutex_);
  // Affects later speak() calls that carry no rate; utterances already handed over keep theirs.
  rate_ = rate;
  return nullptr;
}

void SpeechBridge::onBackendEvent(const SpeechEvent& event) {
  // Never block the synthesiser's thread: it also reads the replies that
  // speak() is waiting for.
  post_([this, event] { deliver(event); });
}

void SpeechBridge::deliverEarly(std::uint64_t messageId) {
  std::vector<SpeechEvent> early;
  {
    const std::lock_guard lock(mutex_);
    auto it = early_.find(messageId);
    if (it == early_.end()) {
      return;
    }
    // The entry must be gone before the replay, or deliver() would see it and park the same events
    // again.
    early = std::move(it->second);
    early_.erase(it);
  }
  for (const auto& e : early) {
    deliver(e);
  }
}

void SpeechBridge::deliver(const SpeechEvent& event) {
  std::string utterance;
  {
    const std::lock_guard lock(mutex_);
    auto it = utterances_.find(event.messageId);
    // Before speak() has recorded the id, or while what came before it waits
    // to be delivered: keep the order the synthesiser gave.
    if (it == utterances_.end() || early_.count(event.messageId) != 0) {
      early_[event.messageId].push_back(event);
      return;
    }
    utterance = it->second;
    // Ended and Cancelled are final, so the id is forgotten; the name was copied out above for the
    // emit that follows outside the lock.
    if (event.kind == SpeechEvent::Kind::Ended || event.kind == SpeechEvent::Kind::Cancelled) {
      utterances_.erase(it);
    }
  }
  switch (event.kind) {
    case SpeechEvent::Kind::Started:
      emit_("speech-start", {{"utteranceId", utterance}});
      break;
    case SpeechEvent::Kind::Ended:
    case SpeechEvent::Kind::Cancelled:
      emit_("speech-end", {{"utteranceId", utterance},
                           {"interrupted", event.kind == SpeechEvent::Kind::Cancelled}});
      break;
    case SpeechEvent::Kind::Boundary:
      emit_("speech-boundary", {{"utteranceId", utterance}, {"charIndex", event.charIndex}});
      break;
  }
}

}  // namespace ardelle::host
