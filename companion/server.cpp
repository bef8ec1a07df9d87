/*
 * Answers the companion's HTTP requests by checking the caller, validating the body and handing
 * the work to a Backend. checkCaller() runs before routing; a request it lets through reaches a
 * handler, which notes it in the optional record before calling the backend. Handler bodies run
 * inside guarded(), which turns exceptions into JSON error answers. A chat stream is different:
 * its events are produced after the handler has returned, so it deals with its own failures. The
 * owner calls bind(), then run(), which blocks until stop() is called from another thread.
 */
#include "companion/server.hpp"

#include <httplib.h>
#include <openssl/crypto.h>

#include <algorithm>

#include "companion/request_record.hpp"
#include "companion/stream_events.hpp"
#include "core/common/json_parse.hpp"
#include "core/common/log.hpp"
#include "core/crypto/digest.hpp"

namespace ardelle::companion {

// Without a configured key the answer is true before anything is compared, so clients that send
// some key anyway are accepted too.
bool apiKeyMatches(const std::string& configured, const std::string& sent) {
  if (configured.empty()) {
    return true;
  }
  // Comparing digests keeps the length of the key out of the timing too.
  const std::string a = crypto::sha256(configured);
  // SHA-256 digests have the same length whatever the input, so a.size() is a valid length for
  // both buffers below.
  const std::string b = crypto::sha256(sent);
  return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

namespace {

// Recordings of a spoken question are small; conversations smaller still.
constexpr std::size_t kMaxRequestBytes = std::size_t{25} * 1024 * 1024;
// A turn's messages with the tools' results; far above any real one.
constexpr std::size_t kMaxJsonBytes = std::size_t{4} * 1024 * 1024;

// Invalid UTF-8 is replaced because dump() would otherwise throw. guarded() calls this from its
// catch blocks, where a second exception would escape it.
void answerJson(httplib::Response& res, int status, const Json& body) {
  res.status = status;
  res.set_content(body.dump(-1, ' ', false, Json::error_handler_t::replace),
                  "application/json; charset=utf-8");
}

void answerError(httplib::Response& res, int status, const std::string& error,
                 const std::string& details = {}) {
  answerJson(res, status, {{"error", error}, {"details", details}});
}

// Only a JsonInputError becomes a 400; another exception would reach guarded() and be answered as
// a 500. The JSON limit is below the one for whole requests, which has to leave room for audio: a
// 10 MiB body is within the 25 MiB but over the 4 MiB allowed here.
Json jsonBody(const httplib::Request& req) {
  try {
    return parseJsonLimited(req.body, JsonLimits{64, kMaxJsonBytes});
  } catch (const JsonInputError& e) {
    throw ServiceError(400, "Requête invalide.", e.what());
  }
}

// `isKind` is one of Json's own type tests, such as &Json::is_array. The order of the conditions
// matters: the member is read only once the body is known to be an object that contains it. For
// {"messages": "x"} the details say "messages must be a list". The result refers into `body`, so
// it must not outlive it.
const Json& requireMember(const Json& body, const char* name, bool (Json::*isKind)() const,
                          const char* kind) {
  if (!body.is_object() || !body.contains(name) || !(body[name].*isKind)()) {
    throw ServiceError(400, "Requête invalide.", std::string(name) + " must be " + kind);
  }
  return body[name];
}

// rfind with position 0 can match only at the start of the header. A missing header or another
// scheme gives an empty string, which never equals the session marker.
std::string bearerOf(const httplib::Request& req) {
  const std::string h = req.get_header_value("Authorization");
  constexpr std::string_view kPrefix = "Bearer ";
  return h.rfind(kPrefix, 0) == 0 ? h.substr(kPrefix.size()) : std::string();
}

}  // namespace

// Holds its own copy of the settings, but only refers to the backend and the record. The route
// handlers capture its address, so it must stay at one place in memory while the server exists.
struct CompanionServer::Impl {
  Settings settings;
  Backend& backend;
  RequestRecord* record;
  httplib::Server http;
  int port = 0;

  Impl(const Settings& s, Backend& b, RequestRecord* r) : settings(s), backend(b), record(r) {}

  [[nodiscard]] bool originAllowed(const std::string& origin) const {
    return std::find(settings.allowedOrigins.begin(), settings.allowedOrigins.end(), origin) !=
           settings.allowedOrigins.end();
  }

  // Runs a handler body; every failure becomes the client's error record.
  template <class F>
  static void guarded(const httplib::Request& req, httplib::Response& res, F&& body) {
    try {
      body();
    } catch (const ServiceError& e) {
      answerError(res, e.status(), e.what(), e.details());
    } catch (const std::exception& e) {
      // The exception's text goes to the log only; the client gets a fixed sentence.
      log::error(std::string("[companion] ") + req.path + " failed: " + e.what());
      answerError(res, 500, "Erreur interne du service compagnon.");
    }
    // Reached after success and failure alike. For a stream this is before the first event is
    // written, so a later failure there has its own log line.
    log::info("[companion] " + req.method + " " + req.path + " " + std::to_string(res.status));
  }

  void remember(const std::string& path, const Json& body) const {
    if (record != nullptr) {
      record->append(path, body);
    }
  }

  // Handled ends the request with the answer already in `res`; Unhandled lets httplib go on to the
  // route. The order is origin, preflight, key.
  httplib::Server::HandlerResponse checkCaller(const httplib::Request& req,
                                               httplib::Response& res) const {
    // Browser engines name the page that calls; only the program's own page
    // may use the service, so another site open in a browser cannot.
    if (req.has_header("Origin")) {
      const std::string origin = req.get_header_value("Origin");
      if (!originAllowed(origin)) {
        answerError(res, 403, "Origine non autorisée.", "origin not allowed");
        return httplib::Server::HandlerResponse::Handled;
      }
      // Set before the key is checked, so that the page can also read a 401. The header can name
      // only one origin, hence the caller's own is echoed, and Vary tells caches that the answer
      // depends on it.
      res.set_header("Access-Control-Allow-Origin", origin);
      res.set_header("Vary", "Origin");
    }
    // A browser's preflight does not carry the X-Api-Key value, so it has to be answered before
    // the key check. Otherwise a configured key would block the page's real requests as well.
    if (req.method == "OPTIONS") {
      res.set_header("Access-Control-Allow-Methods", "POST, OPTIONS");
      res.set_header("Access-Control-Allow-Headers", "Content-Type, X-Api-Key, Authorization");
      res.set_header("Access-Control-Max-Age", "600");
      res.status = 204;
      return httplib::Server::HandlerResponse::Handled;
    }
    if (!apiKeyMatches(settings.apiKey, req.get_header_value("X-Api-Key"))) {
      answerError(res, 401, "Clé d'accès au service compagnon refusée.", "X-Api-Key");
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  }

  void completion(const httplib::Request& req, httplib::Response& res) {
    guarded(req, res, [&] {
      const Json body = jsonBody(req);
      requireMember(body, "messages", &Json::is_array, "a list");
      // Recorded before the backend is called, so a request whose completion fails is still in the
      // record.
      remember(req.path, body);
      answerJson(res, 200, backend.complete(body));
    });
  }

  void stream(const httplib::Request& req, httplib::Response& res) {
    guarded(req, res, [&] {
      Json body = jsonBody(req);
      requireMember(body, "message", &Json::is_string, "a text");
      // The desktop program sends its native-session marker here; nothing else
      // signs in to this service.
      if (!body.contains("sessionToken") || body["sessionToken"] != kNativeSessionMarker) {
        throw ServiceError(401, "Session expirée", "sessionToken");
      }
      // A missing or null history becomes an empty list, so the backend finds a list in each case.
      // The check below then refuses other types.
      if (!body.contains("history") || body["history"].is_null()) {
        body["history"] = Json::array();
      }
      requireMember(body, "history", &Json::is_array, "a list");
      // The record gets a copy without the session token; the backend still receives the full
      // body.
      Json logged = body;
      logged.erase("sessionToken");
      remember(req.path, logged);
      res.set_header("Cache-Control", "no-cache");
      // httplib calls this provider after the handler has returned, when the local `body` is gone,
      // so the lambda takes it over by move. guarded() no longer covers it either, and the status
      // can no longer change: a failure can only be reported as an event in the stream.
      res.set_chunked_content_provider(
          "text/event-stream; charset=utf-8",
          [this, body = std::move(body)](std::size_t /*offset*/, httplib::DataSink& sink) {
            // Returns false once the sink no longer takes data, which tells the backend to stop.
            const EventWriter write = [&sink](const Json& event) {
              const std::string line = dataLine(event);
              return sink.write(line.data(), line.size());
            };
            try {
              backend.stream(body, write);
            } catch (const std::exception& e) {
              log::error(std::string("[companion] stream failed: ") + e.what());
              write(errorEvent("Erreur interne du service compagnon."));
            }
            // Marks the end of the body. Without it httplib would call the provider again and the
            // whole turn would be replayed.
            sink.done();
            return true;
          });
    });
  }

  // Both speech routes end here; only "/api/vocal/stt" asks for the bearer marker. The origin and
  // key checks apply to both.
  void transcription(const httplib::Request& req, httplib::Response& res, bool needsSession) {
    guarded(req, res, [&] {
      if (needsSession && bearerOf(req) != kNativeSessionMarker) {
        throw ServiceError(401, "Non authentifié", "Authorization");
      }
      if (!req.is_multipart_form_data() || !req.has_file("audio")) {
        throw ServiceError(400, "Requête invalide.", "a multipart form with an audio file");
      }
      const auto file = req.get_file_value("audio");
      if (file.content.empty()) {
        throw ServiceError(400, "Enregistrement vide.", "audio");
      }
      // Records the name, type and size of the recording, not the audio itself.
      remember(req.path, {{"audio",
                           {{"fileName", file.filename},
                            {"contentType", file.content_type},
                            {"bytes", file.content.size()}}}});
      const std::string text = backend.transcribe({file.content, file.filename, file.content_type});
      answerJson(res, 200, {{"text", text}});
    });
  }

  void routes() {
    http.set_payload_max_length(kMaxRequestBytes);
    http.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
      return checkCaller(req, res);
    });
    http.Post("/api/chat/completion", [this](const httplib::Request& req, httplib::Response& res) {
      completion(req, res);
    });
    http.Post("/api/chat/stream",
              [this](const httplib::Request& req, httplib::Response& res) { stream(req, res); });
    http.Post("/api/vocal/stt", [this](const httplib::Request& req, httplib::Response& res) {
      transcription(req, res, true);
    });
    http.Post("/api/vocal/stt-public", [this](const httplib::Request& req, httplib::Response& res) {
      transcription(req, res, false);
    });
    // Unknown paths, refused payloads and the like still answer with a record.
    http.set_error_handler([](const httplib::Request& /*req*/, httplib::Response& res) {
      // Answers that already have a body, such as a 401 from checkCaller(), are kept. Only those
      // httplib made itself are filled in, for example a 404 for an unknown path.
      if (res.body.empty()) {
        answerError(res, res.status,
                    res.status == 404 ? "Chemin inconnu." : "Requête refusée par le service.",
                    "HTTP " + std::to_string(res.status));
      }
    });
  }
};

// The routes are registered here, so they are in place before bind() can be called.
CompanionServer::CompanionServer(const Settings& settings, Backend& backend, RequestRecord* record)
    : impl_(std::make_unique<Impl>(settings, backend, record)) {
  impl_->routes();
}

// A thread still inside run() uses `impl_`, so the owner must join that thread before the server
// is destroyed.
CompanionServer::~CompanionServer() { stop(); }

// Port 0 lets the system choose, and httplib returns the chosen port or a negative value. A fixed
// port only reports success or failure, so it is turned into the same form, and one check covers
// both.
int CompanionServer::bind() {
  const auto& s = impl_->settings;
  if (s.port == 0) {
    impl_->port = impl_->http.bind_to_any_port(s.host);
  } else if (impl_->http.bind_to_port(s.host, s.port)) {
    impl_->port = s.port;
  } else {
    impl_->port = -1;
  }
  if (impl_->port <= 0) {
    throw std::runtime_error("cannot listen on " + s.host + ":" + std::to_string(s.port));
  }
  return impl_->port;
}

bool CompanionServer::run() { return impl_->http.listen_after_bind(); }

bool CompanionServer::running() const { return impl_->http.is_running(); }

void CompanionServer::stop() { impl_->http.stop(); }

}  // namespace ardelle::companion
