#pragma once
// POST requests to the OpenAI-compatible services the companion relays to (a
// chat-completions endpoint, a transcription endpoint), over libcurl. Each
// call builds its own handle; any number may run at once on different threads.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace ardelle::companion {

// One file part of a multipart form (the recording to transcribe).
struct FormFile {
  std::string field;
  std::string fileName;
  std::string contentType;
  std::string bytes;
};

struct UpstreamRequest {
  std::string url;
  std::string bearer;  // sent as "Authorization: Bearer …" when not empty; never logged
  // Exactly one of: a JSON body, or a multipart form (text fields, then files).
  std::optional<std::string> json;
  std::vector<std::pair<std::string, std::string>> formFields;
  std::vector<FormFile> formFiles;
  std::chrono::seconds connectTimeout{10};
  // The exchange fails when no byte arrives for this long (a model that has
  // stopped answering), however long the whole answer takes.
  std::chrono::seconds stallTimeout{120};
  std::size_t maxBodyBytes = std::size_t{16} * 1024 * 1024;
};

struct UpstreamAnswer {
  long status = 0;
  std::string body;  // empty when the body went to a chunk receiver
};

class UpstreamError : public std::runtime_error {
 public:
  enum class Cause : std::uint8_t { Unreachable, TimedOut, TooLarge, Abandoned };
  UpstreamError(Cause cause, const std::string& text) : std::runtime_error(text), cause_(cause) {}
  [[nodiscard]] Cause cause() const { return cause_; }

 private:
  Cause cause_;
};

// Receives the body as it arrives when the answer's status is 2xx (an error
// answer's body is collected instead, to be read whole). Returning false
// abandons the exchange (the client that asked has gone).
using ChunkReceiver = std::function<bool(std::string_view chunk)>;

// Performs the request. Throws UpstreamError when no answer could be had; an
// HTTP error status is an answer. Redirects are not followed: an API endpoint
// that redirects is misconfigured, and a redirect would carry the key along.
UpstreamAnswer postUpstream(const UpstreamRequest& request,
                            const ChunkReceiver& receiver = nullptr);

// `base` without trailing slashes, followed by `path`.
std::string joinUrl(std::string_view base, std::string_view path);

}  // namespace ardelle::companion
