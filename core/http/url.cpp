/*
 * Parses, resolves and rewrites URLs on top of libcurl's URL API, and percent-encodes text for use
 * in them. A Url comes from parse or resolve, which both hand a filled CURLU handle to the
 * constructor; it admits only http and https with a host, and caches the parts as strings.
 * splitUrl and appendQuery go through parseAny instead, without that check or the byte encoding.
 * The encoders and pathOf work on the plain text alone.
 */
#include "core/http/url.hpp"

#include <curl/curl.h>

#include <cctype>

#include "core/http/http_syntax.hpp"

namespace ardelle::http {
namespace {

struct CurlFree {
  void operator()(char* p) const { curl_free(p); }
};
using CurlString = std::unique_ptr<char, CurlFree>;

constexpr std::string_view kHex = "0123456789ABCDEF";

// A missing part and a failed call both give an empty string; optionalPart reports them as nullopt
// instead.
std::string partOf(CURLU* url, CURLUPart part, unsigned flags = 0) {
  char* raw = nullptr;
  if (curl_url_get(url, part, &raw, flags) != CURLUE_OK || raw == nullptr) {
    return {};
  }
  const CurlString owned(raw);
  return owned.get();
}

std::optional<std::string> optionalPart(CURLU* url, CURLUPart part) {
  char* raw = nullptr;
  if (curl_url_get(url, part, &raw, 0) != CURLUE_OK || raw == nullptr) {
    return std::nullopt;
  }
  const CurlString owned(raw);
  return std::string(owned.get());
}

// A parsed address of any scheme, or UrlError with the parser's words.
std::unique_ptr<CURLU, void (*)(CURLU*)> parseAny(std::string_view text) {
  std::unique_ptr<CURLU, void (*)(CURLU*)> url(curl_url(), curl_url_cleanup);
  if (!url) {
    throw UrlError("out of memory");
  }
  const std::string owned(text);
  // An embedded NUL would end the C string early, and curl would parse a shorter address than the
  // caller passed.
  if (owned.find('\0') != std::string::npos) {
    throw UrlError("NUL byte");
  }
  const CURLUcode rc = curl_url_set(url.get(), CURLUPART_URL, owned.c_str(), 0);
  if (rc != CURLUE_OK) {
    throw UrlError(curl_url_strerror(rc));
  }
  return url;
}

// On an empty handle the text must be an absolute URL; on a filled one curl resolves it against
// the URL already there, which Url::resolve relies on.
void setOrThrow(CURLU* url, std::string_view text) {
  if (text.find('\0') != std::string_view::npos) {
    throw UrlError("invalid URL: NUL byte");
  }
  const std::string encoded = encodeUnsafeBytes(text);
  const CURLUcode rc = curl_url_set(url, CURLUPART_URL, encoded.c_str(), 0);
  if (rc != CURLUE_OK) {
    throw UrlError(std::string("invalid URL: ") + curl_url_strerror(rc));
  }
}

}  // namespace

void Url::Cleanup::operator()(CURLU* u) const { curl_url_cleanup(u); }

std::string encodeUnsafeBytes(std::string_view url) {
  std::size_t start = 0;
  if (auto scheme = url.find("://");
      scheme != std::string_view::npos && url.find_first_of("/?#") == scheme + 1) {
    start = url.find_first_of("/?#", scheme + 3);
  } else if (url.substr(0, 2) == "//") {
    start = url.find_first_of("/?#", 2);
  }
  if (start == std::string_view::npos) {
    return std::string(url);
  }
  std::string out(url.substr(0, start));
  for (char c : url.substr(start)) {
    const auto b = static_cast<unsigned char>(c);
    // A percent sign passes through, so escapes already present are not encoded twice.
    if (b == ' ' || b > 126) {
      out.push_back('%');
      out.push_back(kHex[b >> 4]);
      out.push_back(kHex[b & 0xF]);
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::string encodeComponent(std::string_view text) {
  std::string out;
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (std::isalnum(b) != 0 || std::string_view("-_.!~*'()").find(c) != std::string_view::npos) {
      out.push_back(c);
    } else {
      out.push_back('%');
      out.push_back(kHex[b >> 4]);
      out.push_back(kHex[b & 0xF]);
    }
  }
  return out;
}

// Keeps URL delimiters that encodeComponent escapes: "a/b c" becomes "a/b%20c" here and
// "a%2Fb%20c" there. Both escape the percent sign, so "%20" turns into "%2520".
std::string encodeUri(std::string_view text) {
  static constexpr std::string_view kKeep =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_.!~*'();/?:@&=+$,#";
  std::string out;
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (kKeep.find(c) != std::string_view::npos) {
      out.push_back(c);
    } else {
      out.push_back('%');
      out.push_back(kHex[b >> 4]);
      out.push_back(kHex[b & 0xF]);
    }
  }
  return out;
}

UrlParts splitUrl(std::string_view text) {
  const auto url = parseAny(text);
  UrlParts p;
  p.scheme = lowerAscii(partOf(url.get(), CURLUPART_SCHEME));
  p.user = optionalPart(url.get(), CURLUPART_USER);
  p.host = partOf(url.get(), CURLUPART_HOST);
  p.port = optionalPart(url.get(), CURLUPART_PORT);
  p.path = partOf(url.get(), CURLUPART_PATH);
  p.query = optionalPart(url.get(), CURLUPART_QUERY);
  p.fragment = optionalPart(url.get(), CURLUPART_FRAGMENT);
  return p;
}

std::string appendQuery(std::string_view url, const std::vector<std::string>& pairs) {
  const auto parsed = parseAny(url);
  for (const auto& pair : pairs) {
    const CURLUcode rc = curl_url_set(parsed.get(), CURLUPART_QUERY, pair.c_str(),
                                      CURLU_APPENDQUERY | CURLU_URLENCODE);
    if (rc != CURLUE_OK) {
      throw UrlError(curl_url_strerror(rc));
    }
  }
  return partOf(parsed.get(), CURLUPART_URL);
}

std::string pathOf(std::string_view url) {
  const auto scheme = url.find("://");
  const auto slash = url.find('/', scheme == std::string_view::npos ? 0 : scheme + 3);
  return slash == std::string_view::npos ? "/" : std::string(url.substr(slash));
}

Url::Url(std::unique_ptr<CURLU, Cleanup> handle) : handle_(std::move(handle)) {
  CURLU* u = handle_.get();
  scheme_ = lowerAscii(partOf(u, CURLUPART_SCHEME));
  // This runs for resolve too, so an absolute location cannot switch to another scheme such as
  // ftp.
  if (scheme_ != "http" && scheme_ != "https") {
    throw UrlError("URL scheme is not allowed");
  }
  host_ = lowerAscii(partOf(u, CURLUPART_HOST));
  if (host_.empty()) {
    throw UrlError("URL has no host");
  }
  // The flag fills in 443 or 80 when the URL names no port; text_ is read without it.
  port_ = partOf(u, CURLUPART_PORT, CURLU_DEFAULT_PORT);
  text_ = partOf(u, CURLUPART_URL);
  if (text_.empty()) {
    throw UrlError("URL cannot be written back");
  }
}

Url Url::parse(std::string_view text) {
  std::unique_ptr<CURLU, Cleanup> u(curl_url());
  if (!u) {
    throw UrlError("out of memory");
  }
  setOrThrow(u.get(), text);
  return Url(std::move(u));
}

Url Url::resolve(std::string_view location) const {
  std::unique_ptr<CURLU, Cleanup> u(curl_url_dup(handle_.get()));
  if (!u) {
    throw UrlError("out of memory");
  }
  setOrThrow(u.get(), trimOws(location));
  return Url(std::move(u));
}

std::string Url::referrer(bool originOnly) const {
  const std::unique_ptr<CURLU, Cleanup> copy(curl_url_dup(handle_.get()));
  if (!copy) {
    return {};
  }
  curl_url_set(copy.get(), CURLUPART_USER, nullptr, 0);
  curl_url_set(copy.get(), CURLUPART_PASSWORD, nullptr, 0);
  curl_url_set(copy.get(), CURLUPART_FRAGMENT, nullptr, 0);
  if (originOnly) {
    curl_url_set(copy.get(), CURLUPART_PATH, "/", 0);
    curl_url_set(copy.get(), CURLUPART_QUERY, nullptr, 0);
  }
  return partOf(copy.get(), CURLUPART_URL);
}

}  // namespace ardelle::http
