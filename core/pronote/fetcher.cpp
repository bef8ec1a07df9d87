#include "core/pronote/fetcher.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <memory>

#include "core/common/text.hpp"

namespace ardelle::pronote {
namespace {

class NativeFetcher final : public Fetcher {
 public:
  explicit NativeFetcher(ExchangeFn exchange) : exchange_(std::move(exchange)) {}

  FetcherResponse fetch(const FetcherRequest& request) override {
    http::RawRequest raw;
    raw.url = request.url;
    raw.method = request.method.value_or("GET");
    const bool hasAgent = std::any_of(
        request.headers.begin(), request.headers.end(),
        [](const auto& h) { return text::equalsIgnoringAsciiCase(h.first, "user-agent"); });
    if (!hasAgent) {
      raw.headers.emplace_back("User-Agent", mobileAppUserAgent);
    }
    raw.headers.insert(raw.headers.end(), request.headers.begin(), request.headers.end());
    if (raw.method == "POST") {
      raw.body = request.content.value_or("");
    }
    if (request.manualRedirect) {
      raw.maxRedirections = 0;
    }
    http::RawHttpResponse answer = exchange_ ? exchange_(raw) : http::exchange(raw);
    return FetcherResponse{answer.status, std::move(answer.body),
                           ResponseHeaders(std::move(answer.headers))};
  }

 private:
  ExchangeFn exchange_;
};

struct CurlUrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
struct CurlStringDeleter {
  void operator()(char* s) const { curl_free(s); }
};

}  // namespace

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

void CookieJar::set(const std::string& name, const std::string& value) {
  std::lock_guard lock(mutex_);
  for (auto& entry : entries_) {
    if (entry.first == name) {
      entry.second = value;
      return;
    }
  }
  entries_.emplace_back(name, value);
}

void CookieJar::absorb(const std::string& setCookie) {
  const std::string_view pair = std::string_view(setCookie).substr(0, setCookie.find(';'));
  const auto eq = pair.find('=');
  if (eq == std::string_view::npos || eq == 0) {
    return;
  }
  const std::string name(text::trim(pair.substr(0, eq)));
  if (name.empty()) {
    return;
  }
  set(name, std::string(text::trim(pair.substr(eq + 1))));
}

std::string CookieJar::header() const {
  std::lock_guard lock(mutex_);
  std::string out;
  for (const auto& [n, v] : entries_) {
    if (!out.empty()) {
      out += "; ";
    }
    out += n;
    out += '=';
    out += v;
  }
  return out;
}

std::vector<std::pair<std::string, std::string>> CookieJar::entries() const {
  std::lock_guard lock(mutex_);
  return entries_;
}

CookieFetcher::CookieFetcher(FetcherPtr inner,
                             const std::vector<std::pair<std::string, std::string>>& initial)
    : inner_(std::move(inner)) {
  for (const auto& [n, v] : initial) {
    jar_.set(n, v);
  }
}

FetcherResponse CookieFetcher::fetch(const FetcherRequest& original) {
  FetcherRequest req = original;
  req.manualRedirect = true;
  for (int attempt = 0; attempt < kMaxExchanges; ++attempt) {
    const std::string cookies = jar_.header();
    if (!cookies.empty()) {
      std::erase_if(req.headers,
                    [](const auto& h) { return text::equalsIgnoringAsciiCase(h.first, "cookie"); });
      req.headers.emplace_back("Cookie", cookies);
    }
    FetcherResponse res = inner_->fetch(req);
    for (const auto& sc : res.headers.getSetCookie()) {
      jar_.absorb(sc);
    }
    if (res.status < 300 || res.status > 399) {
      return res;
    }
    const auto location = res.headers.get("location");
    if (!location) {
      return res;
    }
    FetcherRequest next;
    next.url = resolveUrl(req.url, *location);
    next.method = "GET";
    next.manualRedirect = true;
    req = std::move(next);
  }
  throw TransportError("Too many redirects");
}

std::shared_ptr<CookieFetcher> createCookieFetcher(
    const std::vector<std::pair<std::string, std::string>>& initial, FetcherPtr inner) {
  if (!inner) {
    inner = createNativeFetcher();
  }
  return std::make_shared<CookieFetcher>(std::move(inner), initial);
}

std::string resolveUrl(const std::string& base, const std::string& location) {
  std::unique_ptr<CURLU, CurlUrlDeleter> url(curl_url());
  if (!url || curl_url_set(url.get(), CURLUPART_URL, base.c_str(), 0) != CURLUE_OK ||
      curl_url_set(url.get(), CURLUPART_URL, location.c_str(), 0) != CURLUE_OK) {
    throw TransportError("Invalid redirect location");
  }
  char* raw = nullptr;
  if (curl_url_get(url.get(), CURLUPART_URL, &raw, 0) != CURLUE_OK) {
    throw TransportError("Invalid redirect location");
  }
  std::unique_ptr<char, CurlStringDeleter> text(raw);
  return std::string(text.get());
}

}  // namespace ardelle::pronote
