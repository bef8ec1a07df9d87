#pragma once
// The transport every Pronote exchange goes through. The program uses the
// native transport (one HTTP exchange per call) and, per session, the
// cookie-keeping transport that follows redirects itself; unit tests use a
// scripted fake.
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/http/exchange.hpp"
#include "core/http/url.hpp"

namespace ardelle::pronote {

inline constexpr const char* kMobileAppUserAgent =
    "Mozilla/5.0 (iPhone; CPU iPhone OS 19_0 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like "
    "Gecko) Mobile/15E148 PRONOTE Mobile APP Version/2.0.11";

inline constexpr const char* kDesktopBrowserUserAgent =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/131.0.0.0 Safari/537.36";

using HeaderPairs = http::HeaderPairs;

struct FetcherRequest {
  std::string url;
  std::optional<std::string> method;   // absent: "GET"
  HeaderPairs headers;                 // in insertion order
  std::optional<std::string> content;  // sent only when method is exactly "POST"
  bool manualRedirect = false;         // true: a 3xx answer is returned as it is
  http::TransferControl control{};     // limits and cancellation, passed to the exchange
  bool textBody = true;                // false: the answer's bytes as they arrived (a file)
};

// The answer's header pairs as the exchange returned them.
class ResponseHeaders {
 public:
  ResponseHeaders() = default;
  explicit ResponseHeaders(HeaderPairs pairs) : pairs_(std::move(pairs)) {}
  // Every value whose name matches ignoring case, joined with ", ".
  [[nodiscard]] std::optional<std::string> get(std::string_view name) const;
  // Each Set-Cookie value on its own, in order.
  [[nodiscard]] std::vector<std::string> getSetCookie() const;
  [[nodiscard]] const HeaderPairs& pairs() const { return pairs_; }

 private:
  HeaderPairs pairs_;
};

struct FetcherResponse {
  int status = 0;
  std::string content;
  ResponseHeaders headers;
};

// A failure of the transport itself ("Too many redirects"); exchange failures
// arrive as http::ExchangeError, or from the cookie-keeping transport as
// TimeoutError and SessionClosedError.
class TransportError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Fetcher {
 public:
  virtual ~Fetcher() = default;
  // May be called from several threads at once.
  virtual FetcherResponse fetch(const FetcherRequest& request) = 0;
  // Fails the exchanges in flight and every later one at once, from any
  // thread; the session that owns the transport is being closed. A transport
  // with nothing to abandon ignores it.
  virtual void cancel() {}
};

using FetcherPtr = std::shared_ptr<Fetcher>;
using ExchangeFn = std::function<http::RawHttpResponse(const http::RawRequest&)>;

// One exchange per call; adds the mobile-app user agent when the request has
// none. The exchange function is the HTTP stack's unless a test gives another.
FetcherPtr createNativeFetcher(ExchangeFn exchange = {});

// The session's cookies in order of first arrival, with what a browser keeps
// to send each one only where it belongs: the host that set it (or, with a
// Domain attribute, that domain and its subdomains) and, for a Secure one,
// https only. Paths and expiry are not kept: a deleted cookie is stored with
// the value it comes with. Thread-safe.
class CookieJar {
 public:
  // A cookie sent to every host (pre-filled pairs).
  void set(const std::string& name, const std::string& value);
  // Reads one Set-Cookie value received from `from`: the pair before the
  // first ";", split at the first "="; an empty name or no "=" is ignored, and
  // so is a cookie whose Domain does not cover the host that sent it.
  void absorb(const std::string& setCookie, const http::Url& from);
  // "a=1; b=2" for the cookies that go to `to`; empty when none does.
  [[nodiscard]] std::string header(const http::Url& to) const;
  [[nodiscard]] std::vector<std::pair<std::string, std::string>> entries() const;

 private:
  struct Cookie {
    std::string name;
    std::string value;
    std::string domain;  // the setting host, or the Domain; empty: every host
    bool hostOnly = true;
    bool secure = false;
  };
  void store(Cookie cookie);

  mutable std::mutex mutex_;
  std::vector<Cookie> cookies_;
};

// How long a Pronote exchange may wait: for a connection, and for the next
// byte once connected.
struct TransportLimits {
  std::chrono::milliseconds connect{15000};
  std::chrono::milliseconds stall{60000};
};

// Keeps cookies in its own jar and follows up to ten redirects itself, so that
// every hop's Set-Cookie reaches the jar. `inner` defaults to a new native
// transport. An exchange that exceeds a limit fails with TimeoutError; after
// cancel() every exchange fails with SessionClosedError.
class CookieFetcher final : public Fetcher {
 public:
  static constexpr int kMaxExchanges = 11;
  explicit CookieFetcher(FetcherPtr inner,
                         const std::vector<std::pair<std::string, std::string>>& initial = {},
                         TransportLimits limits = {});
  FetcherResponse fetch(const FetcherRequest& request) override;
  void cancel() override;
  [[nodiscard]] const CookieJar& jar() const { return jar_; }

 private:
  FetcherPtr inner_;
  CookieJar jar_;
  TransportLimits limits_;
  std::shared_ptr<std::atomic<bool>> cancelled_ = std::make_shared<std::atomic<bool>>(false);
};

std::shared_ptr<CookieFetcher> createCookieFetcher(
    const std::vector<std::pair<std::string, std::string>>& initial = {},
    FetcherPtr inner = nullptr, TransportLimits limits = {});

// Resolves a Location against the URL of the request that produced it,
// percent-encoding spaces and raw UTF-8 as browsers do. Throws TransportError.
std::string resolveUrl(const std::string& base, const std::string& location);

}  // namespace ardelle::pronote
