/*
 * Makes one blocking HTTP POST per call with a libcurl handle of its own. postUpstream sets the
 * options and starts the transfer; while it runs, curl calls onBody for each piece of the body,
 * which goes to the caller's receiver or into the Transfer both functions share. The flags onBody
 * leaves there tell postUpstream afterwards why a transfer was cut short. Whatever curl only
 * points at has to stay alive until curl_easy_perform returns.
 */
#include "companion/upstream.hpp"

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace ardelle::companion {
namespace {

struct CurlCleanup {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct SlistCleanup {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
struct MimeCleanup {
  void operator()(curl_mime* m) const { curl_mime_free(m); }
};

// Calls may start on several threads at once, so the global set-up goes through call_once; the
// later ones wait until the first has finished it.
void initialiseCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Transfer {
  CURL* handle = nullptr;
  const ChunkReceiver* receiver = nullptr;
  std::size_t maxBodyBytes = 0;
  std::string body;
  bool tooLarge = false;
  bool abandoned = false;
};

// Returning fewer bytes than were offered makes curl stop the transfer with a write error. That
// code doesn't say why, so the reason is put in a flag first.
std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  long status = 0;
  curl_easy_getinfo(t.handle, CURLINFO_RESPONSE_CODE, &status);
  // The receiver pointer is set even when the caller gave no receiver, as it then points at an
  // empty function; hence the second test.
  if (t.receiver != nullptr && *t.receiver && status >= 200 && status <= 299) {
    if (!(*t.receiver)(std::string_view(data, n))) {
      t.abandoned = true;
      return 0;
    }
    return n;
  }
  // Tested before appending, so the collected body never exceeds the limit: with a limit of 10 and
  // 8 bytes held, 2 more fit and 3 stop the transfer. Bytes given to the receiver aren't counted.
  if (t.body.size() + n > t.maxBodyBytes) {
    t.tooLarge = true;
    return 0;
  }
  t.body.append(data, n);
  return n;
}

template <class T>
void set(CURL* h, CURLoption option, T value) {
  curl_easy_setopt(h, option, value);
}

}  // namespace

// No slash is added, so `path` must bring its own: "base/v1//" and "/chat" give "base/v1/chat",
// while "chat" would give "base/v1chat".
std::string joinUrl(std::string_view base, std::string_view path) {
  while (!base.empty() && base.back() == '/') {
    base.remove_suffix(1);
  }
  return std::string(base) + std::string(path);
}

UpstreamAnswer postUpstream(const UpstreamRequest& request, const ChunkReceiver& receiver) {
  initialiseCurlOnce();
  std::unique_ptr<CURL, CurlCleanup> handle(curl_easy_init());
  if (!handle) {
    throw UpstreamError(UpstreamError::Cause::Unreachable, "cannot create an HTTP handle");
  }
  CURL* h = handle.get();
  Transfer transfer{h, &receiver, request.maxBodyBytes, {}, false, false};

  set(h, CURLOPT_URL, request.url.c_str());
  // Only the two web schemes: a settings typo must not turn into file:// reads.
  set(h, CURLOPT_PROTOCOLS_STR, "http,https");
  set(h, CURLOPT_FOLLOWLOCATION, 0L);
  // Worker threads must not receive SIGALRM from name resolution time-outs.
  set(h, CURLOPT_NOSIGNAL, 1L);
  set(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connectTimeout.count() * 1000));
  set(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
  set(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>(request.stallTimeout.count()));
  set(h, CURLOPT_WRITEFUNCTION, &onBody);
  set(h, CURLOPT_WRITEDATA, &transfer);

  curl_slist* raw = nullptr;
  raw = curl_slist_append(raw, "Accept: application/json, text/event-stream");
  // curl's default "Expect: 100-continue" adds a round trip before every upload.
  raw = curl_slist_append(raw, "Expect:");
  if (request.json) {
    raw = curl_slist_append(raw, "Content-Type: application/json");
  }
  // curl keeps only a pointer to this list, so it must outlive the transfer.
  std::unique_ptr<curl_slist, SlistCleanup> headers(raw);
  if (!request.bearer.empty()) {
    // Handed to curl through its own option, so the key is in no list we build.
    set(h, CURLOPT_XOAUTH2_BEARER, request.bearer.c_str());
    set(h, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BEARER));
  }
  set(h, CURLOPT_HTTPHEADER, headers.get());

  // Declared after `handle`, so the form is freed before the handle it was made for.
  std::unique_ptr<curl_mime, MimeCleanup> mime;
  // curl doesn't copy a body set this way; it reads from `request` during the transfer. The
  // explicit size lets the body hold zero bytes.
  if (request.json) {
    set(h, CURLOPT_POSTFIELDS, request.json->data());
    set(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.json->size()));
  } else {
    mime.reset(curl_mime_init(h));
    for (const auto& [name, value] : request.formFields) {
      curl_mimepart* part = curl_mime_addpart(mime.get());
      curl_mime_name(part, name.c_str());
      curl_mime_data(part, value.data(), value.size());
    }
    for (const auto& f : request.formFiles) {
      curl_mimepart* part = curl_mime_addpart(mime.get());
      curl_mime_name(part, f.field.c_str());
      curl_mime_filename(part, f.fileName.c_str());
      if (!f.contentType.empty()) {
        curl_mime_type(part, f.contentType.c_str());
      }
      curl_mime_data(part, f.bytes.data(), f.bytes.size());
    }
    set(h, CURLOPT_MIMEPOST, mime.get());
  }

  const CURLcode rc = curl_easy_perform(h);
  // The flags are looked at before `rc`: both early stops reach curl as a write error, which would
  // otherwise be reported as Unreachable.
  if (transfer.abandoned) {
    throw UpstreamError(UpstreamError::Cause::Abandoned, "the client went away");
  }
  if (transfer.tooLarge) {
    throw UpstreamError(UpstreamError::Cause::TooLarge, "the answer is too large");
  }
  // Covers the connection time-out and the low-speed limit alike.
  if (rc == CURLE_OPERATION_TIMEDOUT) {
    throw UpstreamError(UpstreamError::Cause::TimedOut, curl_easy_strerror(rc));
  }
  if (rc != CURLE_OK) {
    throw UpstreamError(UpstreamError::Cause::Unreachable, curl_easy_strerror(rc));
  }
  UpstreamAnswer answer;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &answer.status);
  answer.body = std::move(transfer.body);
  return answer;
}

}  // namespace ardelle::companion
