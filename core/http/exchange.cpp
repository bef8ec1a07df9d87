#include "core/http/exchange.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <memory>
#include <mutex>
#include <string_view>

#include "core/common/log.hpp"
#include "core/http/http_syntax.hpp"
#include "core/http/text_decoding.hpp"
#include "core/http/url.hpp"

namespace ardelle::http {
namespace {

constexpr std::uint32_t kDefaultRedirectLimit = 10;

struct CurlCleanup {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct SlistCleanup {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using CurlHandle = std::unique_ptr<CURL, CurlCleanup>;
using HeaderList = std::unique_ptr<curl_slist, SlistCleanup>;

// libcurl's global set-up is not safe to race with the first easy handles of
// other threads, so it runs once before any exchange.
void initialiseCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Error texts are one line and carry no header value or body.
std::string oneLine(std::string text) {
  for (char& c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 32 || b == 127) {
      c = ' ';
    }
  }
  while (!text.empty() && text.back() == ' ') {
    text.pop_back();
  }
  return text;
}

[[noreturn]] void fail(const std::string& text,
                       ExchangeError::Cause cause = ExchangeError::Cause::Other) {
  throw ExchangeError(oneLine(text), cause);
}

bool isSendableValue(std::string_view v) {
  return v.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

bool isVisibleAscii(std::string_view v) {
  return std::all_of(v.begin(), v.end(), [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return b == '\t' || (b >= 32 && b <= 126);
  });
}

// Parses the address a request names; a failure is the caller's.
Url parseRequestUrl(const std::string& text) {
  try {
    return Url::parse(text);
  } catch (const UrlError& e) {
    fail(std::string("builder error: ") + e.what());
  }
}

// Resolves a Location value against the URL that answered with it.
Url resolveLocation(const Url& base, std::string_view location) {
  try {
    return base.resolve(location);
  } catch (const UrlError& e) {
    fail(std::string("error following redirect: unusable location: ") + e.what());
  }
}

// The referer a browser sends when it follows a redirect away from `from`
// (its default policy): the whole address without credentials or fragment on
// the same origin, only the origin on another one (the query may hold a
// ticket), and none at all from https to http.
std::optional<std::string> refererFor(const Url& from, const Url& to) {
  if (from.scheme() == "https" && to.scheme() == "http") {
    return std::nullopt;
  }
  std::string text = from.referrer(!from.sameOrigin(to));
  if (text.empty()) {
    return std::nullopt;
  }
  return text;
}

// One response as received: its status, raw header lines and body bytes.
struct Hop {
  long status = 0;
  std::vector<std::pair<std::string, std::string>> lines;
  std::string body;
  bool inBody = false;
  std::size_t maxBody = kMaxBodyBytes;
  bool tooLarge = false;
};

// What the progress callback watches: the time-out for a transfer where no
// byte moves, and the caller's cancel flag. Why it stopped the transfer, if it
// did.
struct Watch {
  const TransferControl* control = nullptr;
  curl_off_t moved = -1;  // bytes sent and received when last seen
  std::chrono::steady_clock::time_point lastMove = std::chrono::steady_clock::now();
  std::optional<ExchangeError::Cause> stopped;
};

// libcurl calls this often while bytes flow and about once a second while
// none do, so a cancellation or a stall is noticed within a second.
int onProgress(void* user, curl_off_t /*dltotal*/, curl_off_t dlnow, curl_off_t /*ultotal*/,
               curl_off_t ulnow) {
  auto& watch = *static_cast<Watch*>(user);
  const TransferControl& control = *watch.control;
  if (control.cancelled && control.cancelled->load()) {
    watch.stopped = ExchangeError::Cause::Cancelled;
    return 1;
  }
  const auto now = std::chrono::steady_clock::now();
  if (dlnow + ulnow != watch.moved) {
    watch.moved = dlnow + ulnow;
    watch.lastMove = now;
  } else if (control.stallTimeout && now - watch.lastMove >= *control.stallTimeout) {
    watch.stopped = ExchangeError::Cause::TimedOut;
    return 1;
  }
  return 0;
}

std::string seconds(std::chrono::milliseconds d) {
  const auto tenths = (d.count() + 50) / 100;
  return std::to_string(tenths / 10) + (tenths % 10 != 0 ? "." + std::to_string(tenths % 10) : "");
}

std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* user) {
  auto& hop = *static_cast<Hop*>(user);
  const std::size_t total = size * count;
  try {
    std::string_view line(data, total);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
      line.remove_suffix(1);
    }
    if (line.substr(0, 5) == "HTTP/") {
      // An interim (1xx) or proxy answer came first: only the last one counts.
      hop.lines.clear();
      hop.inBody = false;
      return total;
    }
    if (line.empty() || hop.inBody) {
      return total;  // end of head, or trailers
    }
    if (line.front() == ' ' || line.front() == '\t') {
      // A folded continuation line belongs to the previous value.
      if (!hop.lines.empty()) {
        auto& value = hop.lines.back().second;
        value += ' ';
        value += trimOws(line);
      }
      return total;
    }
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) {
      return total;
    }
    const std::string_view name = line.substr(0, colon);
    if (!isToken(name)) {
      return total;  // a malformed line is dropped, not passed on
    }
    hop.lines.emplace_back(lowerAscii(name), std::string(trimOws(line.substr(colon + 1))));
    return total;
  } catch (...) {
    return 0;  // aborts the transfer; nothing may escape into libcurl
  }
}

std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user) {
  auto& hop = *static_cast<Hop*>(user);
  const std::size_t total = size * count;
  try {
    hop.inBody = true;
    if (total > hop.maxBody - hop.body.size()) {
      hop.tooLarge = true;
      return 0;
    }
    hop.body.append(data, total);
    return total;
  } catch (...) {
    return 0;
  }
}

bool hasHeader(const HeaderPairs& headers, std::string_view name) {
  return std::any_of(headers.begin(), headers.end(),
                     [&](const auto& h) { return equalsIgnoringAsciiCase(h.first, name); });
}

void dropHeaders(HeaderPairs& headers, std::initializer_list<std::string_view> names) {
  std::erase_if(headers, [&](const auto& h) {
    return std::any_of(names.begin(), names.end(),
                       [&](std::string_view n) { return equalsIgnoringAsciiCase(h.first, n); });
  });
}

// What to send on one hop of the exchange.
struct Outgoing {
  bool post = false;
  std::optional<std::string> body;
  HeaderPairs headers;
};

template <typename T>
void setOption(CURL* h, CURLoption option, T value) {
  if (curl_easy_setopt(h, option, value) != CURLE_OK) {
    fail("builder error: the HTTP client cannot be configured");
  }
}

// One libcurl handle for one exchange, with the buffers it points at for as
// long as it lives.
struct Client {
  std::array<char, CURL_ERROR_SIZE> errorText{};
  HeaderList headers;
  CurlHandle handle;  // declared last: cleaned up before what it points at
};

Hop perform(Client& client, const Url& target, const Outgoing& out, const TransferControl& control,
            std::size_t maxBody) {
  CURL* h = client.handle.get();
  // A reset keeps the handle's open connections, so the hops of one exchange
  // may share them; nothing outlives the exchange.
  curl_easy_reset(h);
  client.headers.reset();
  Hop hop;
  hop.maxBody = maxBody;
  Watch watch;
  watch.control = &control;
  auto& errorText = client.errorText;
  errorText[0] = '\0';
  setOption(h, CURLOPT_URL, target.text().c_str());
  setOption(h, CURLOPT_PROTOCOLS_STR, "http,https");
  setOption(h, CURLOPT_FOLLOWLOCATION, 0L);
  setOption(h, CURLOPT_NOSIGNAL, 1L);
  setOption(h, CURLOPT_SSL_VERIFYPEER, 1L);
  setOption(h, CURLOPT_SSL_VERIFYHOST, 2L);
  setOption(h, CURLOPT_HTTP_CONTENT_DECODING, 0L);
  setOption(h, CURLOPT_ERRORBUFFER, errorText.data());
  setOption(h, CURLOPT_HEADERFUNCTION, &onHeader);
  setOption(h, CURLOPT_HEADERDATA, &hop);
  setOption(h, CURLOPT_WRITEFUNCTION, &onBody);
  setOption(h, CURLOPT_WRITEDATA, &hop);
  if (control.connectTimeout) {
    setOption(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(control.connectTimeout->count()));
  }
  // The stall limit is kept here rather than with libcurl's low-speed limit,
  // which counts whole seconds only.
  if (control.stallTimeout || control.cancelled) {
    setOption(h, CURLOPT_XFERINFOFUNCTION, &onProgress);
    setOption(h, CURLOPT_XFERINFODATA, &watch);
    setOption(h, CURLOPT_NOPROGRESS, 0L);
  }

  if (out.body) {
    setOption(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(out.body->size()));
    setOption(h, CURLOPT_POSTFIELDS, out.body->data());
    if (!out.post) {
      setOption(h, CURLOPT_CUSTOMREQUEST, "GET");
    }
  } else if (out.post) {
    setOption(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
    setOption(h, CURLOPT_POSTFIELDS, "");
  } else {
    setOption(h, CURLOPT_HTTPGET, 1L);
  }

  HeaderList& list = client.headers;
  const auto append = [&](const std::string& line) {
    // Appending returns the same head, or null (leaving the list intact).
    curl_slist* head = curl_slist_append(list.get(), line.c_str());
    if (head == nullptr) {
      fail("builder error: out of memory");
    }
    (void)list.release();
    list.reset(head);
  };
  for (const auto& [name, value] : out.headers) {
    // libcurl reads "Name:" with nothing after it as "do not send"; "Name;"
    // is its way of sending an empty value.
    if (trimOws(value).empty()) {
      append(name + ";");
    } else {
      std::string line = name;
      line += ": ";
      line += value;
      append(line);
    }
  }
  const bool sendsBody = out.body.has_value() || out.post;
  // libcurl would add a form content type and an Expect handshake of its own.
  if (sendsBody && !hasHeader(out.headers, "content-type")) {
    append("Content-Type:");
  }
  if (sendsBody && !hasHeader(out.headers, "expect")) {
    append("Expect:");
  }
  setOption(h, CURLOPT_HTTPHEADER, list.get());

  const CURLcode rc = curl_easy_perform(h);
  if (rc != CURLE_OK) {
    using Cause = ExchangeError::Cause;
    if (hop.tooLarge) {
      fail("error sending request: the response body is larger than " +
               std::to_string(maxBody / (std::size_t{1024} * 1024)) + " MB",
           Cause::TooLarge);
    }
    if (watch.stopped == Cause::Cancelled) {
      fail("error sending request: cancelled", Cause::Cancelled);
    }
    if (watch.stopped == Cause::TimedOut) {
      fail("error sending request: nothing received for " + seconds(*control.stallTimeout) + " s",
           Cause::TimedOut);
    }
    const std::string detail = errorText[0] != '\0' ? errorText.data() : curl_easy_strerror(rc);
    if (rc == CURLE_OPERATION_TIMEDOUT) {
      // Only the connection phase has a limit of libcurl's (ours, or its own
      // default when none is given).
      fail("error sending request: " +
               (control.connectTimeout
                    ? "no connection within " + seconds(*control.connectTimeout) + " s"
                    : detail),
           Cause::TimedOut);
    }
    if (rc == CURLE_URL_MALFORMAT || rc == CURLE_UNSUPPORTED_PROTOCOL) {
      fail("builder error: " + detail);
    }
    fail("error sending request: " + detail);
  }
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &hop.status);
  return hop;
}

bool isRedirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

RawHttpResponse finish(Hop&& hop, bool textBody) {
  RawHttpResponse response;
  response.status = static_cast<int>(hop.status);
  // Group by name in order of first appearance; repeated lines keep their order.
  std::vector<std::pair<std::string, std::vector<std::string>>> groups;
  std::optional<std::string> contentType;
  for (auto& line : hop.lines) {
    const std::string& name = line.first;
    std::string& value = line.second;
    if (name == "content-type" && !contentType) {
      contentType = value;
    }
    auto it =
        std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == name; });
    if (it == groups.end()) {
      groups.emplace_back(name, std::vector<std::string>{});
      it = std::prev(groups.end());
    }
    it->second.push_back(isVisibleAscii(value) ? std::move(value) : std::string());
  }
  for (auto& [name, values] : groups) {
    for (auto& v : values) {
      response.headers.emplace_back(name, std::move(v));
    }
  }
  response.body = textBody ? decodeBody(hop.body, contentType) : std::move(hop.body);
  return response;
}

}  // namespace

RawHttpResponse exchange(const RawRequest& request) {
  initialiseCurlOnce();
  for (const auto& [name, value] : request.headers) {
    if (!isToken(name)) {
      fail("builder error: invalid HTTP header name");
    }
    if (!isSendableValue(value)) {
      fail("builder error: invalid HTTP header value");
    }
  }
  Url target = parseRequestUrl(request.url);
  const std::uint32_t limit = request.maxRedirections.value_or(kDefaultRedirectLimit);

  Outgoing out{request.method == "POST", request.body, request.headers};
  Client client;
  client.handle.reset(curl_easy_init());
  if (!client.handle) {
    fail("builder error: the HTTP client cannot be created");
  }

  for (std::uint32_t followed = 0;; ++followed) {
    if (request.control.cancelled && request.control.cancelled->load()) {
      fail("error sending request: cancelled", ExchangeError::Cause::Cancelled);
    }
    Hop hop = perform(client, target, out, request.control, request.maxBodyBytes);
    log::debug("[http] " + std::string(out.post ? "POST " : "GET ") + target.scheme() + "://" +
               target.host() + ":" + target.port() + " -> " + std::to_string(hop.status));
    if (limit == 0 || !isRedirect(hop.status)) {
      return finish(std::move(hop), request.textBody);
    }
    auto location = std::find_if(hop.lines.begin(), hop.lines.end(),
                                 [](const auto& l) { return l.first == "location"; });
    if (location == hop.lines.end()) {
      return finish(std::move(hop), request.textBody);  // nothing to follow
    }
    if (followed == limit) {
      fail("error following redirect: too many redirects (limit " + std::to_string(limit) + ")");
    }
    Url next = resolveLocation(target, location->second);

    if (hop.status == 301 || hop.status == 302 || hop.status == 303) {
      out.post = false;
      out.body.reset();
      dropHeaders(out.headers,
                  {"content-type", "content-length", "content-encoding", "transfer-encoding"});
    }
    if (!target.sameOrigin(next)) {
      dropHeaders(out.headers, {"authorization", "proxy-authorization", "cookie", "cookie2",
                                "www-authenticate", "host"});
    }
    dropHeaders(out.headers, {"referer"});
    if (auto referer = refererFor(target, next)) {
      out.headers.emplace_back("Referer", *referer);
    }
    target = std::move(next);
  }
}

Json toJson(const RawHttpResponse& response) {
  Json headers = Json::array();
  for (const auto& [name, value] : response.headers) {
    headers.push_back(Json::array({name, value}));
  }
  Json out = Json::object();
  out["status"] = response.status;
  out["headers"] = std::move(headers);
  out["body"] = response.body;
  return out;
}

}  // namespace ardelle::http
