/*
 * Turns speech requests into SSML for speech-dispatcher and libspeechd's callbacks back into
 * SpeechEvents. Calls that need the server take mutex_ and connect on demand through
 * connectLocked(); a failed attempt sets a time before which no new one is made. libspeechd's own
 * thread enters through SpeechdCallbacks, finds the backend by client id in the registry and runs
 * the handler under registryMutex. Where both locks are held, mutex_ is taken first, so a handler
 * must not call back into the backend.
 */
#include "host/speechd_backend.hpp"

#include <libspeechd.h>

#include <charconv>
#include <cstdlib>
#include <map>
#include <stdexcept>

#include "core/common/log.hpp"

namespace ardelle::host {
namespace {

// libspeechd's callbacks carry no user data, only the connection's client id:
// this maps it back to the backend (one entry per open connection).
std::mutex registryMutex;
std::map<std::size_t, SpeechdBackend*>& registry() {
  static std::map<std::size_t, SpeechdBackend*> backends;
  return backends;
}

constexpr auto kRetryDelay = std::chrono::seconds(10);

// The three control characters here are also the only ones below 0x20 that XML 1.0 allows, so
// ssmlWithMarks() uses the same test to find words and to decide which control characters to
// replace.
bool isSpace(char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }

// Works byte by byte: in UTF-8 the bytes of a multi-byte character are 0x80 or above and cannot
// match these cases.
void appendEscaped(std::string& out, char c) {
  switch (c) {
    case '&':
      out += "&amp;";
      break;
    case '<':
      out += "&lt;";
      break;
    case '>':
      out += "&gt;";
      break;
    case '"':
      out += "&quot;";
      break;
    default:
      out += c;
  }
}

}  // namespace

std::string ssmlWithMarks(std::string_view text) {
  std::string out = "<speak>";
  std::size_t units = 0;  // UTF-16 code units before the current byte
  bool inWord = false;
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (!isSpace(c) && !inWord) {
      out += "<mark name=\"" + std::to_string(units) + "\"/>";
    }
    inWord = !isSpace(c);
    // Control characters other than white space have no place in XML.
    if (b < 0x20 && !isSpace(c)) {
      out += ' ';
    } else {
      appendEscaped(out, c);
    }
    // Continuation bytes (10xxxxxx) add nothing, so a character is counted once, at its first
    // byte: é (C3 A9) adds 1, and 😀 (F0 9F 98 80) adds 2.
    if ((b & 0xC0) != 0x80) {
      units += b >= 0xF0 ? 2 : 1;  // four-byte sequences are surrogate pairs
    }
  }
  return out + "</speak>";
}

// Destroying this only drops the pointer; the connection itself is closed by disconnectLocked().
struct SpeechdBackend::Connection {
  SPDConnection* spd = nullptr;
};

struct SpeechdCallbacks {
  static void dispatch(std::size_t clientId, const SpeechEvent& event) {
    // Held while the handler runs, so that disconnectLocked() cannot remove the entry and go on
    // while an event is still using the backend.
    const std::lock_guard lock(registryMutex);
    auto it = registry().find(clientId);
    if (it != registry().end()) {
      it->second->report(event);
    }
  }
  static void notification(std::size_t msgId, std::size_t clientId, SPDNotificationType type) {
    SpeechEvent e;
    e.messageId = msgId;
    switch (type) {
      case SPD_EVENT_BEGIN:
        e.kind = SpeechEvent::Kind::Started;
        break;
      case SPD_EVENT_END:
        e.kind = SpeechEvent::Kind::Ended;
        break;
      case SPD_EVENT_CANCEL:
        e.kind = SpeechEvent::Kind::Cancelled;
        break;
      default:
        return;
    }
    dispatch(clientId, e);
  }
  static void indexMark(std::size_t msgId, std::size_t clientId, SPDNotificationType /*type*/,
                        char* mark) {
    if (mark == nullptr) {
      return;
    }
    const std::string_view name(mark);
    std::size_t index = 0;
    if (std::from_chars(name.data(), name.data() + name.size(), index).ec != std::errc()) {
      return;  // not one of ours
    }
    dispatch(clientId, {SpeechEvent::Kind::Boundary, msgId, index});
  }
};

SpeechdBackend::SpeechdBackend(std::string socketPath) : socketPath_(std::move(socketPath)) {}

SpeechdBackend::~SpeechdBackend() {
  const std::lock_guard lock(mutex_);
  disconnectLocked();
}

void SpeechdBackend::setEventHandler(EventHandler handler) {
  // Callbacks run under the registry's lock (see SpeechdCallbacks::dispatch).
  const std::lock_guard lock(registryMutex);
  handler_ = std::move(handler);
}

// Reads handler_ without locking, as dispatch() already holds registryMutex, the lock that
// setEventHandler() takes.
void SpeechdBackend::report(const SpeechEvent& event) const {
  if (handler_) {
    handler_(event);
  }
}

bool SpeechdBackend::connectLocked() {
  if (connection_) {
    return true;
  }
  if (std::chrono::steady_clock::now() < retryAfter_) {
    return false;
  }
  char* error = nullptr;
  SPDConnectionAddress address{};
  const bool privateSocket = !socketPath_.empty();
  if (privateSocket) {
    address.method = SPD_METHOD_UNIX_SOCKET;
    address.unix_socket_name = socketPath_.data();
  }
  // Started on demand like a screen reader would, unless a private instance
  // was named (then it must already run).
  SPDConnection* c = spd_open2("ardelle", "speech", nullptr, SPD_MODE_THREADED,
                               privateSocket ? &address : nullptr, privateSocket ? 0 : 1, &error);
  // libspeechd allocates the error text with malloc.
  const std::unique_ptr<char, void (*)(void*)> reason(error, &std::free);
  if (c == nullptr) {
    log::warn(std::string("[speech] speech-dispatcher cannot be reached: ") +
              (reason ? reason.get() : "no reason given"));
    retryAfter_ = std::chrono::steady_clock::now() + kRetryDelay;
    return false;
  }
  // Callbacks are in place before notifications are switched on, and the registry entry before
  // mutex_ is released, so speak() cannot start an utterance whose events find no backend.
  c->callback_begin = &SpeechdCallbacks::notification;
  c->callback_end = &SpeechdCallbacks::notification;
  c->callback_cancel = &SpeechdCallbacks::notification;
  c->callback_im = &SpeechdCallbacks::indexMark;
  spd_set_notification_on(c, SPD_BEGIN);
  spd_set_notification_on(c, SPD_END);
  spd_set_notification_on(c, SPD_CANCEL);
  spd_set_notification_on(c, SPD_INDEX_MARKS);
  clientId_ = spd_get_client_id(c);
  {
    const std::lock_guard lock(registryMutex);
    registry()[static_cast<std::size_t>(clientId_)] = this;
  }
  connection_ = std::make_unique<Connection>(Connection{c});
  return true;
}

void SpeechdBackend::disconnectLocked() {
  if (!connection_) {
    return;
  }
  {
    // The lock ends with this block, before spd_close(): libspeechd's thread may be waiting for it
    // in dispatch(), and joining that thread while holding it would never finish.
    const std::lock_guard lock(registryMutex);
    registry().erase(static_cast<std::size_t>(clientId_));
  }
  spd_close(connection_->spd);  // joins libspeechd's thread
  connection_.reset();
  clientId_ = -1;
}

bool SpeechdBackend::available() {
  const std::lock_guard lock(mutex_);
  return connectLocked();
}

std::vector<SpeechVoice> SpeechdBackend::voices() {
  const std::lock_guard lock(mutex_);
  std::vector<SpeechVoice> out;
  if (!connectLocked()) {
    return out;
  }
  SPDVoice** list = spd_list_synthesis_voices(connection_->spd);
  if (list == nullptr) {
    return out;
  }
  for (SPDVoice** v = list; *v != nullptr; ++v) {
    // A std::string cannot be built from a null pointer, so missing fields become empty. The
    // strings are copied here, before the list is freed.
    out.push_back({(*v)->name != nullptr ? (*v)->name : "",
                   (*v)->language != nullptr ? (*v)->language : "",
                   (*v)->variant != nullptr ? (*v)->variant : ""});
  }
  free_spd_voices(list);
  return out;
}

std::uint64_t SpeechdBackend::speak(const SpeechRequest& request) {
  const std::lock_guard lock(mutex_);
  if (!connectLocked()) {
    throw std::runtime_error("speech-dispatcher cannot be reached");
  }
  // Settings are the connection's: set them for every utterance. The language
  // first, as it brings back that language's default voice.
  spd_set_data_mode(connection_->spd, SPD_DATA_SSML);
  spd_set_language(connection_->spd, request.language.c_str());
  if (request.voice && !request.voice->empty()) {
    spd_set_synthesis_voice(connection_->spd, request.voice->c_str());
  }
  if (request.rate) {
    spd_set_voice_rate(connection_->spd, *request.rate);
  }
  const int id = spd_say(connection_->spd, SPD_TEXT, ssmlWithMarks(request.text).c_str());
  if (id < 0) {
    // The server went away: connect afresh next time.
    disconnectLocked();
    throw std::runtime_error("speech-dispatcher refused the utterance");
  }
  return static_cast<std::uint64_t>(id);
}

// Does not connect: without a connection this backend has nothing being spoken, and a cancel
// should not start a server.
void SpeechdBackend::stop() {
  const std::lock_guard lock(mutex_);
  if (connection_) {
    spd_cancel(connection_->spd);
  }
}

}  // namespace ardelle::host
