/*
 * Carries requests to the HTTP stack in two layers. The inner one turns a request into a single
 * exchange; the outer one wraps any Fetcher, adds the jar's cookies, feeds each answer's
 * Set-Cookie values back into the jar, and loops over redirects. The jar takes its lock only while
 * reading or changing its list, so no lock is held during an exchange. Cancellation is a shared
 * flag that is checked before each hop and also travels with the request, so an exchange under way
 * can see it.
 */
#include "core/pronote/fetcher.hpp"

#include <algorithm>
#include <memory>

#include "core/common/log.hpp"
#include "core/common/text.hpp"
#include "core/pronote/errors.hpp"

namespace ardelle::pronote {
namespace {

class NativeFetcher final : public Fetcher {
 public:
  explicit NativeFetcher(ExchangeFn exchange) : exchange_(std::move(exchange)) {}

  FetcherResponse fetch(const FetcherRequest& request) override {
    http::RawRequest raw;
    raw.url = request.url;
    raw.method = request.method.value_or("GET");
    // Header names compare without case, so a caller's "user-AGENT" also suppresses the default;
    // two agents would otherwise go out.
    const bool hasAgent = std::any_of(
        request.headers.begin(), request.headers.end(),
        [](const auto& h) { return text::equalsIgnoringAsciiCase(h.first, "user-agent"); });
    if (!hasAgent) {
      raw.headers.emplace_back("User-Agent", kMobileAppUserAgent);
    }
    raw.headers.insert(raw.headers.end(), request.headers.begin(), request.headers.end());
    // The comparison is exact, so content given with another method is dropped, while a POST
    // without content still gets an empty body.
    if (raw.method == "POST") {
      raw.body = request.content.value_or("");
    }
    // Left unset otherwise, which hands the redirect policy to the exchange.
    if (request.manualRedirect) {
      raw.maxRedirections = 0;
    }
    raw.control = request.control;
    raw.textBody = request.textBody;
    http::RawHttpResponse answer = exchange_ ? exchange_(raw) : http::exchange(raw);
    return FetcherResponse{answer.status, std::move(answer.body),
                           ResponseHeaders(std::move(answer.headers))};
  }

 private:
  ExchangeFn exchange_;
};

}  // namespace

// An absent header gives nullopt, while one present with an empty value gives an empty string;
// callers can tell the two apart.
std::optional<std::string> ResponseHeaders::get(std::string_view name) const {
  std::optional<std::string> out;
  for (const auto& [n, v] : pairs_) {
    if (!text::equalsIgnoringAsciiCase(n, name)) {
      continue;
    }
    if (out) {
      *out += ", ";
      *out += v;
    } else {
      out = v;
    }
  }
  return out;
}

// Values stay separate because a cookie's Expires date may itself contain a comma, so a joined
// text could not be split back reliably.
std::vector<std::string> ResponseHeaders::getSetCookie() const {
  std::vector<std::string> out;
  for (const auto& [n, v] : pairs_) {
    if (text::equalsIgnoringAsciiCase(n, "set-cookie")) {
      out.push_back(v);
    }
  }
  return out;
}

FetcherPtr createNativeFetcher(ExchangeFn exchange) {
  return std::make_shared<NativeFetcher>(std::move(exchange));
}

namespace {

// Any colon or bracket counts as IPv6, and digits with dots alone as IPv4; an empty host is no
// address.
bool isIpAddress(std::string_view host) {
  return host.find(':') != std::string_view::npos || host.find('[') != std::string_view::npos ||
         (!host.empty() && std::all_of(host.begin(), host.end(), [](char c) {
           return std::isdigit(static_cast<unsigned char>(c)) != 0 || c == '.';
         }));
}

// A host belongs to a domain when it is the domain or one of its subdomains
// (never for an address given as numbers).
bool domainMatches(std::string_view host, std::string_view domain) {
  if (host == domain) {
    return true;
  }
  // The size test keeps the index below from wrapping, and the dot test demands a whole label:
  // "badexample.org" ends in "example.org", but the character before that is "d", so it does not
  // match.
  return !isIpAddress(host) && host.size() > domain.size() &&
         host.substr(host.size() - domain.size()) == domain &&
         host[host.size() - domain.size() - 1] == '.';
}

}  // namespace

void CookieJar::store(Cookie cookie) {
  std::lock_guard lock(mutex_);
  for (auto& c : cookies_) {
    // Name, domain and host-only flag together identify a cookie. A match is updated in place,
    // which keeps its position in the header; the same name set once for the host and once for a
    // Domain makes two entries.
    if (c.name == cookie.name && c.domain == cookie.domain && c.hostOnly == cookie.hostOnly) {
      c.value = std::move(cookie.value);
      c.secure = cookie.secure;
      return;
    }
  }
  cookies_.push_back(std::move(cookie));
}

void CookieJar::set(const std::string& name, const std::string& value) {
  store(Cookie{name, value, "", false, false});
}

void CookieJar::absorb(const std::string& setCookie, const http::Url& from) {
  const std::string_view line(setCookie);
  const std::string_view pair = line.substr(0, line.find(';'));
  const auto eq = pair.find('=');
  if (eq == std::string_view::npos || eq == 0) {
    return;
  }
  Cookie cookie{std::string(text::trim(pair.substr(0, eq))),
                std::string(text::trim(pair.substr(eq + 1))), from.host(), true, false};
  // A name made only of spaces passes the test above and becomes empty after trimming.
  if (cookie.name.empty()) {
    return;
  }
  // Here `at` is the position of the semicolon before the attribute. For "a=1; Secure" it is 3,
  // the attribute is " Secure", and with no further semicolon the loop ends after it.
  for (auto at = line.find(';'); at != std::string_view::npos;) {
    const auto next = line.find(';', at + 1);
    const std::string_view attribute =
        line.substr(at + 1, next == std::string_view::npos ? next : next - at - 1);
    // Advanced before the attribute is examined, so the `continue` below moves on instead of
    // reading the same attribute again.
    at = next;
    const auto attrEq = attribute.find('=');
    const std::string name = text::lowerAscii(text::trim(attribute.substr(0, attrEq)));
    if (name == "secure") {
      cookie.secure = true;
    } else if (name == "domain" && attrEq != std::string_view::npos) {
      std::string domain = text::lowerAscii(text::trim(attribute.substr(attrEq + 1)));
      if (!domain.empty() && domain.front() == '.') {
        domain.erase(0, 1);
      }
      if (domain.empty()) {
        continue;  // an empty Domain is no Domain
      }
      // A Domain must cover the host that sets it, and a bare top-level name
      // ("com") would reach every site under it.
      if (!domainMatches(from.host(), domain) ||
          (domain != from.host() && domain.find('.') == std::string::npos)) {
        // Drops the whole cookie; keeping it as host-only would store something the server did not
        // ask for.
        return;
      }
      cookie.domain = std::move(domain);
      cookie.hostOnly = false;
    }
  }
  store(std::move(cookie));
}

std::string CookieJar::header(const http::Url& to) const {
  std::lock_guard lock(mutex_);
  std::string out;
  for (const auto& c : cookies_) {
    if (c.secure && to.scheme() != "https") {
      continue;
    }
    // An empty domain skips the host check altogether, which is how pre-filled pairs reach every
    // host. Otherwise host-only cookies need an exact match and the others accept subdomains.
    if (!c.domain.empty() &&
        (c.hostOnly ? to.host() != c.domain : !domainMatches(to.host(), c.domain))) {
      continue;
    }
    if (!out.empty()) {
      out += "; ";
    }
    out += c.name;
    out += '=';
    out += c.value;
  }
  return out;
}

std::vector<std::pair<std::string, std::string>> CookieJar::entries() const {
  std::lock_guard lock(mutex_);
  std::vector<std::pair<std::string, std::string>> out;
  out.reserve(cookies_.size());
  for (const auto& c : cookies_) {
    out.emplace_back(c.name, c.value);
  }
  return out;
}

CookieFetcher::CookieFetcher(FetcherPtr inner,
                             const std::vector<std::pair<std::string, std::string>>& initial,
                             TransportLimits limits)
    : inner_(std::move(inner)), limits_(limits) {
  for (const auto& [n, v] : initial) {
    jar_.set(n, v);
  }
}

void CookieFetcher::cancel() { cancelled_->store(true); }

FetcherResponse CookieFetcher::fetch(const FetcherRequest& original) {
  FetcherRequest req = original;
  req.manualRedirect = true;
  // Replaces whatever control the caller set: the session's limits and its cancel flag apply to
  // every hop.
  req.control = {limits_.connect, limits_.stall, cancelled_};
  // Eleven exchanges are the first request plus ten redirects.
  for (int attempt = 0; attempt < kMaxExchanges; ++attempt) {
    if (cancelled_->load()) {
      throw SessionClosedError();
    }
    // An address the parser refuses goes on without cookies, for the
    // exchange to report as it reports any bad address.
    std::optional<http::Url> target;
    try {
      target = http::Url::parse(req.url);
    } catch (const http::UrlError&) {
      target.reset();  // the exchange says why
    }
    const std::string cookies = target ? jar_.header(*target) : std::string();
    if (!cookies.empty()) {
      // Runs only when the jar has something for this host, so a caller's own Cookie header
      // survives until then and is afterwards replaced, not merged.
      std::erase_if(req.headers,
                    [](const auto& h) { return text::equalsIgnoringAsciiCase(h.first, "cookie"); });
      req.headers.emplace_back("Cookie", cookies);
    }
    FetcherResponse res;
    try {
      res = inner_->fetch(req);
    } catch (const http::ExchangeError& e) {
      if (e.cause() == http::ExchangeError::Cause::TimedOut) {
        log::warn(std::string("[fetcher] ") + e.what());
        throw TimeoutError();
      }
      if (e.cause() == http::ExchangeError::Cause::Cancelled) {
        throw SessionClosedError();
      }
      throw;
    }
    // Done before the status is looked at, so redirects and error answers fill the jar too. The
    // cookies belong to the hop that sent them, not to the first address.
    if (target) {
      for (const auto& sc : res.headers.getSetCookie()) {
        jar_.absorb(sc, *target);
      }
    }
    if (res.status < 300 || res.status > 399) {
      return res;
    }
    const auto location = res.headers.get("location");
    if (!location) {
      return res;
    }
    // Built from nothing so that the earlier headers, body and Cookie stay behind; only the
    // control and the body mode carry over.
    FetcherRequest next;
    next.url = resolveUrl(req.url, *location);
    next.method = "GET";
    next.manualRedirect = true;
    next.control = req.control;
    next.textBody = req.textBody;
    req = std::move(next);
  }
  // Reached when the eleventh answer is still a redirect; its target is never requested.
  throw TransportError("Too many redirects");
}

std::shared_ptr<CookieFetcher> createCookieFetcher(
    const std::vector<std::pair<std::string, std::string>>& initial, FetcherPtr inner,
    TransportLimits limits) {
  if (!inner) {
    inner = createNativeFetcher();
  }
  return std::make_shared<CookieFetcher>(std::move(inner), initial, limits);
}

std::string resolveUrl(const std::string& base, const std::string& location) {
  try {
    // One handler covers both a bad base and a bad location, so callers see the same error for
    // either.
    return http::Url::parse(base).resolve(location).text();
  } catch (const http::UrlError&) {
    throw TransportError("Invalid redirect location");
  }
}

}  // namespace ardelle::pronote
