#pragma once
// Absolute http(s) addresses as libcurl's URL parser reads them: parsing,
// resolving a redirect target, and the parts the HTTP stack and the Pronote
// transport compare (scheme, host, port, origin).
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

using CURLU = struct Curl_URL;

namespace ardelle::http {

// Why a text is not a usable address; one line, from the parser.
class UrlError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Percent-encodes spaces and bytes above 0x7E after the authority, as
// browsers do with the raw UTF-8 some servers put in Location; control bytes
// are left in place for the parser to refuse.
std::string encodeUnsafeBytes(std::string_view url);

// Percent-encodes everything but letters, digits and -_.!~*'(), as the page's
// encodeURIComponent does (UTF-8 bytes in, "%C3%A9" out).
std::string encodeComponent(std::string_view text);

// Percent-encodes what the page's encodeURI would: everything but letters,
// digits and -_.!~*'();/?:@&=+$,# (UTF-8 bytes in, "%C3%A9" out).
std::string encodeUri(std::string_view text);

// The path and query of an address ("/" when it has none), read as text.
std::string pathOf(std::string_view url);

// The parts of an absolute address of any scheme, as libcurl reads it; a part
// the address does not have is nullopt (an empty one is ""). Throws UrlError
// with the parser's own words.
struct UrlParts {
  std::string scheme;  // lower case
  std::optional<std::string> user;
  std::string host;
  std::optional<std::string> port;  // only when written
  std::string path;                 // "/" at least
  std::optional<std::string> query;
  std::optional<std::string> fragment;
};
UrlParts splitUrl(std::string_view text);

// `url`, as the parser writes it back, with each pair ("name=value") appended
// to its query, values percent-encoded as a form would. Throws UrlError.
std::string appendQuery(std::string_view url, const std::vector<std::string>& pairs);

class Url {
 public:
  // An absolute http or https address; unsafe bytes are encoded first.
  // Throws UrlError.
  static Url parse(std::string_view text);
  // A location (absolute or relative) resolved against this address, encoded
  // the same way. Throws UrlError.
  [[nodiscard]] Url resolve(std::string_view location) const;

  [[nodiscard]] const std::string& text() const { return text_; }      // normalised
  [[nodiscard]] const std::string& scheme() const { return scheme_; }  // lower case
  [[nodiscard]] const std::string& host() const { return host_; }      // lower case
  [[nodiscard]] const std::string& port() const { return port_; }      // written or the default
  [[nodiscard]] bool sameOrigin(const Url& other) const {
    return scheme_ == other.scheme_ && host_ == other.host_ && port_ == other.port_;
  }
  // The address as a browser sends it in Referer: no credentials or
  // fragment, and with `originOnly` only "scheme://host[:port]/".
  [[nodiscard]] std::string referrer(bool originOnly) const;

 private:
  struct Cleanup {
    void operator()(CURLU* u) const;
  };
  explicit Url(std::unique_ptr<CURLU, Cleanup> handle);

  std::shared_ptr<CURLU> handle_;  // never changed once parsed, so copies share it
  std::string text_;
  std::string scheme_;
  std::string host_;
  std::string port_;
};

}  // namespace ardelle::http
