/*
 * Turns the companion's three calls into HTTP requests to OpenAI-compatible services and their
 * answers back into what the client expects. Each call checks that its service is configured,
 * builds an UpstreamRequest from the settings, sends it through postUpstream, then checks the
 * status before using the body. Failures become a ServiceError with a French text: complete and
 * transcribe throw it, while stream, whose events have already begun, writes it as an error event.
 * The methods share only the settings, which they read and do not change.
 */
#include "companion/relay_backend.hpp"

#include <stdexcept>

#include "companion/stream_events.hpp"
#include "companion/upstream.hpp"
#include "core/common/json_parse.hpp"
#include "core/common/text.hpp"

namespace ardelle::companion {
namespace {

constexpr std::size_t kHistoryEntries = 10;
// Counted in bytes, so accented text is cut after fewer than 300 characters.
constexpr std::size_t kDetailsChars = 300;

// A line of details for the client: one line, short, and never holding a key
// (some services quote the key they refused).
std::string details(std::string text, const Settings& s) {
  // Keys are masked before the text is shortened; the other order could cut a key in two and leave
  // a part that no longer matches.
  for (const std::string* key : {&s.llmKey, &s.apiKey}) {
    // An empty key would match at every position and the loop below would never end; a very short
    // one would blank out ordinary text.
    if (key->size() < 4) {
      continue;
    }
    for (auto at = text.find(*key); at != std::string::npos; at = text.find(*key, at)) {
      text.replace(at, key->size(), "***");
    }
  }
  for (char& c : text) {
    // Without the cast, the bytes of accented letters would be negative where char is signed, and
    // would be taken for control characters.
    if (static_cast<unsigned char>(c) < 32) {
      c = ' ';
    }
  }
  if (text.size() > kDetailsChars) {
    text.resize(kDetailsChars);
    // Do not leave half a UTF-8 character at the end.
    while (!text.empty() && (static_cast<unsigned char>(text.back()) & 0xC0) == 0x80) {
      text.pop_back();
    }
    // The loop has removed the trailing continuation bytes; this drops the lead byte they belonged
    // to. For a cut ending in C3 A9, A9 goes first and then C3, so a last accented character is
    // dropped even when it was whole.
    if (!text.empty() && static_cast<unsigned char>(text.back()) >= 0xC0) {
      text.pop_back();
    }
  }
  return text;
}

// The service's own error text when its body is an OpenAI-style error record,
// else the body itself.
std::string upstreamReason(const std::string& body) {
  // Accepts both {"error": "text"} and {"error": {"message": "text"}}. Other shapes fall through
  // to the raw body.
  try {
    const Json j = parseJsonLimited(body);
    if (j.is_object() && j.contains("error")) {
      const Json& e = j["error"];
      if (e.is_string()) {
        return e.get<std::string>();
      }
      if (e.is_object() && e.contains("message") && e["message"].is_string()) {
        return e["message"].get<std::string>();
      }
    }
  } catch (const JsonInputError&) {
    // Not JSON: the body speaks for itself.
  }
  return body;
}

struct ServiceNames {
  const char* unreachable;
  const char* timedOut;
  const char* refused;  // followed by " (HTTP n)."
};

constexpr ServiceNames kModel{"Le modèle de langage est injoignable.",
                              "Le modèle de langage ne répond pas (délai dépassé). Réessayez "
                              "dans quelques instants.",
                              "Le modèle de langage a refusé la demande"};
constexpr ServiceNames kRecogniser{"Le service de transcription est injoignable.",
                                   "Le service de transcription ne répond pas (délai dépassé). "
                                   "Réessayez dans quelques instants.",
                                   "Echec de transcription"};

// A timeout answers 504, the other causes 502. An oversized answer shares the "injoignable" text
// and differs only in its details.
ServiceError failureOf(const UpstreamError& e, const ServiceNames& names) {
  switch (e.cause()) {
    case UpstreamError::Cause::TimedOut:
      return {504, names.timedOut, e.what()};
    case UpstreamError::Cause::TooLarge:
      return {502, names.unreachable, "answer too large"};
    case UpstreamError::Cause::Unreachable:
    case UpstreamError::Cause::Abandoned:
      break;
  }
  return {502, names.unreachable, e.what()};
}

// The status is 502 whatever the service answered; its own code appears in the text, as in "(HTTP
// 401).". A client can thus tell the service's 401 from one of the companion's own.
ServiceError refusal(const UpstreamAnswer& a, const ServiceNames& names, const Settings& s) {
  return {502, std::string(names.refused) + " (HTTP " + std::to_string(a.status) + ").",
          details(upstreamReason(a.body), s)};
}

UpstreamRequest modelRequest(const Settings& s, Json body) {
  UpstreamRequest r;
  r.url = joinUrl(s.llmUrl, "/chat/completions");
  r.bearer = s.llmKey;
  // The configured model replaces one already in the body. With none configured, the field is left
  // as the caller built it.
  if (!s.llmModel.empty()) {
    body["model"] = s.llmModel;
  }
  // The default handler throws on invalid UTF-8; this one puts a replacement character in its
  // place, so the request can still be sent.
  r.json = body.dump(-1, ' ', false, Json::error_handler_t::replace);
  r.stallTimeout = s.upstreamTimeout;
  return r;
}

void requireModel(const Settings& s) {
  if (s.llmUrl.empty()) {
    throw ServiceError(503, "Aucun modèle de langage n'est configuré sur le service compagnon.");
  }
}

}  // namespace

const char* spokenSystemPrompt() {
  return "Tu es l'assistant vocal d'un enseignant. Tes réponses sont lues à voix haute : "
         "réponds en français, en quelques phrases courtes, sans Markdown, sans liste ni "
         "tableau. Tu n'as pas accès aux données Pronote pendant la conversation vocale : si "
         "on te demande des cours, des notes ou des messages, invite l'enseignant à poser la "
         "question par écrit dans le panneau de l'assistant.";
}

Json RelayBackend::complete(const Json& request) {
  requireModel(settings_);
  // Only messages, tools and tool_choice are taken over; a model named by the caller goes no
  // further. The request must hold "messages", as reading a missing key of a const object is
  // undefined.
  Json body{{"messages", request["messages"]}, {"stream", false}};
  for (const char* key : {"tools", "tool_choice"}) {
    if (request.contains(key)) {
      body[key] = request[key];
    }
  }
  UpstreamAnswer a;
  try {
    a = postUpstream(modelRequest(settings_, std::move(body)));
  } catch (const UpstreamError& e) {
    throw failureOf(e, kModel);
  }
  if (a.status < 200 || a.status > 299) {
    throw refusal(a, kModel, settings_);
  }
  Json answer;
  try {
    answer = parseJsonLimited(a.body);
  } catch (const JsonInputError& e) {
    throw ServiceError(502, "Réponse invalide du modèle de langage.", e.what());
  }
  // The order matters: each test makes the next access valid. An answer of {"choices": []} stops
  // at the empty check, before element 0 is touched.
  const bool usable =
      answer.is_object() && answer.contains("choices") && answer["choices"].is_array() &&
      !answer["choices"].empty() && answer["choices"][0].is_object() &&
      answer["choices"][0].contains("message") && answer["choices"][0]["message"].is_object();
  if (!usable) {
    throw ServiceError(502, "Réponse invalide du modèle de langage.", "no choices[0].message");
  }
  return answer;
}

void RelayBackend::stream(const Json& request, const EventWriter& write) {
  // A client that has already gone costs no request to the model.
  if (!write(statusEvent("Réflexion en cours..."))) {
    return;
  }
  try {
    requireModel(settings_);
    Json messages = Json::array({{{"role", "system"}, {"content", spokenSystemPrompt()}}});
    const Json& history = request["history"];
    // With 13 entries, skip is 3 and indexes 3 to 12 are kept. The comparison keeps the unsigned
    // subtraction from wrapping on a shorter history.
    const std::size_t skip =
        history.size() > kHistoryEntries ? history.size() - kHistoryEntries : 0;
    for (std::size_t i = skip; i < history.size(); ++i) {
      const Json& h = history[i];
      // Filtering comes after the cut, so a dropped entry is not replaced by an older one. Only
      // user and assistant turns pass, which keeps a caller from adding system messages.
      if (h.is_object() && h.value("role", "") != "" && h.contains("content") &&
          h["content"].is_string() && (h["role"] == "user" || h["role"] == "assistant")) {
        messages.push_back({{"role", h["role"]}, {"content", h["content"]}});
      }
    }
    messages.push_back({{"role", "user"}, {"content", request["message"]}});

    // Lives outside the receiver because a data line may start in one chunk and end in the next.
    DataLineReader reader;
    bool finished = false;
    std::string failure;
    const ChunkReceiver receive = [&](std::string_view chunk) {
      for (const auto& payload : reader.feed(chunk)) {
        if (payload == "[DONE]") {
          finished = true;
          continue;
        }
        Json event;
        try {
          event = parseJsonLimited(payload);
        } catch (const JsonInputError&) {
          continue;  // not an event
        }
        if (event.contains("error")) {
          // Kept until the transfer is over and reported then; a later error event would replace
          // it.
          failure = details(upstreamReason(payload), settings_);
          continue;
        }
        const Json* content = nullptr;
        if (event.contains("choices") && event["choices"].is_array() && !event["choices"].empty() &&
            event["choices"][0].is_object()) {
          const Json& choice = event["choices"][0];
          if (choice.contains("delta") && choice["delta"].is_object() &&
              choice["delta"].contains("content")) {
            content = &choice["delta"]["content"];
          }
        }
        // Deltas with only a role, or with null or empty content, produce no event. A failed write
        // means the client has gone, and returning false tells the transfer to stop.
        if (content != nullptr && content->is_string() && !content->get<std::string>().empty() &&
            !write(tokenEvent(content->get<std::string>()))) {
          return false;
        }
      }
      return true;
    };
    const UpstreamAnswer a =
        postUpstream(modelRequest(settings_, {{"messages", messages}, {"stream", true}}), receive);
    if (a.status < 200 || a.status > 299) {
      throw refusal(a, kModel, settings_);
    }
    // Looked at before the end marker, because a service may send an error and still close with
    // [DONE].
    if (!failure.empty()) {
      write(errorEvent(std::string(kModel.refused) + " : " + failure));
      return;
    }
    // A stream cut before its end marker is not a complete answer.
    if (!finished) {
      write(errorEvent("La réponse du modèle de langage a été interrompue."));
      return;
    }
    write(doneEvent());
  } catch (const UpstreamError& e) {
    // Abandoned follows from the receiver's own false: nobody is left to read an error event.
    if (e.cause() != UpstreamError::Cause::Abandoned) {
      write(errorEvent(failureOf(e, kModel).what()));
    }
  } catch (const ServiceError& e) {
    write(errorEvent(e.what()));
  } catch (const std::length_error&) {
    write(errorEvent("Réponse invalide du modèle de langage."));
  }
}

std::string RelayBackend::transcribe(const Recording& recording) {
  if (settings_.sttUrl.empty()) {
    throw ServiceError(503,
                       "Aucun service de transcription n'est configuré sur le service compagnon.");
  }
  UpstreamRequest r;
  r.url = joinUrl(settings_.sttUrl, "/audio/transcriptions");
  // Transcription has no key of its own and sends the language model's.
  r.bearer = settings_.llmKey;
  if (!settings_.sttModel.empty()) {
    r.formFields.emplace_back("model", settings_.sttModel);
  }
  r.formFields.emplace_back("language", "fr");
  // The code below reads the "text" member of a JSON object, so this format must be asked for.
  r.formFields.emplace_back("response_format", "json");
  r.formFiles.push_back({"file", recording.fileName.empty() ? "audio.webm" : recording.fileName,
                         recording.contentType, recording.bytes});
  r.stallTimeout = settings_.upstreamTimeout;
  UpstreamAnswer a;
  try {
    a = postUpstream(r);
  } catch (const UpstreamError& e) {
    throw failureOf(e, kRecogniser);
  }
  if (a.status < 200 || a.status > 299) {
    throw refusal(a, kRecogniser, settings_);
  }
  try {
    const Json j = parseJsonLimited(a.body);
    if (j.is_object() && j.contains("text") && j["text"].is_string()) {
      // A recording without speech can give an empty string here, which is returned as a result
      // and not as a failure.
      return std::string(text::trim(j["text"].get<std::string>()));
    }
  } catch (const JsonInputError&) {
    // Described below.
  }
  throw ServiceError(502, "Echec de transcription", "the recogniser's answer has no text");
}

}  // namespace ardelle::companion
