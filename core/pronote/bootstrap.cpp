/*
 * Takes a teacher's typed address to a SessionInformation, the record that sign-in starts from. An
 * address is first normalised, then cleaned, and can be asked for its public description to learn
 * whether CAS is active. The account page is then fetched or handed in as text, its version mark
 * is read, and the argument of its Start call is rewritten from loose JavaScript to JSON. The
 * version must be known before the record is interpreted, because it decides which switches count.
 * Apart from constants built once, the functions keep no state between calls.
 */
#include "core/pronote/bootstrap.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <limits>
#include <memory>
#include <regex>
#include <stdexcept>

#include "core/common/json_parse.hpp"
#include "core/common/log.hpp"
#include "core/common/text.hpp"
#include "core/http/url.hpp"
#include "core/pronote/errors.hpp"

namespace ardelle::pronote {
namespace {

using text::lowerAscii;
using text::startsWithIgnoringAsciiCase;
using text::trim;

// JavaScript truthiness of a start-record value.
bool truthy(const Json& record, const char* key) {
  auto it = record.find(key);
  if (it == record.end()) {
    return false;
  }
  const Json& v = *it;
  if (v.is_boolean()) {
    return v.get<bool>();
  }
  if (v.is_number()) {
    return v.get<double>() != 0;
  }
  if (v.is_string()) {
    return !v.get<std::string>().empty();
  }
  // Arrays and objects count as true even when empty, as in JavaScript.
  return !v.is_null();
}

// Gives a string as it is and other values as their JSON text, so the number 5 becomes "5". Absent
// and null both give nothing, while an empty string still counts as present.
std::optional<std::string> textMember(const Json& record, const char* key) {
  auto it = record.find(key);
  if (it == record.end() || it->is_null()) {
    return std::nullopt;
  }
  if (it->is_string()) {
    return it->get<std::string>();
  }
  return it->dump();
}

// Reads a whole number from a number or from the start of a text, so 8.7 gives 8 and "86420abc"
// gives 86420. Text that does not start with a number, or whose number exceeds 64 bits, gives
// nothing.
std::optional<std::int64_t> leadingInteger(const Json& v) {
  if (v.is_number_integer()) {
    return v.get<std::int64_t>();
  }
  if (v.is_number()) {
    const double d = v.get<double>();
    // Casting a double outside the 64-bit range is undefined behaviour, and these limits lie just
    // inside it. The negated form matters: NaN fails both comparisons, so it ends up refused.
    if (!(d > -9e18 && d < 9e18)) {
      return std::nullopt;  // also refuses NaN
    }
    return static_cast<std::int64_t>(d);
  }
  if (!v.is_string()) {
    return std::nullopt;
  }
  std::string s(trim(v.get<std::string>()));
  std::int64_t out = 0;
  auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  if (ec != std::errc() || ptr == s.data()) {
    return std::nullopt;
  }
  return out;
}

// Rewrites the loose object literal of a start record (bare or single-quoted
// keys, single-quoted strings, trailing commas) as JSON text, token by token,
// so that quoted values are never altered.
class LooseObjectReader {
 public:
  // Keeps a view, so the source text must outlive the reader. The position and output are never
  // reset, so one reader serves one text.
  explicit LooseObjectReader(std::string_view src) : s_(src) {}

  // Chooses the handling from the first character of each token. Nesting and the order of tokens
  // are not checked here but by the JSON parser that receives the result. For example {h:'1',a:8,}
  // becomes {"h":"1","a":8}.
  std::string toJson() {
    while (i_ < s_.size()) {
      const char c = s_[i_];
      if (std::isspace(static_cast<unsigned char>(c))) {
        ++i_;
      } else if (c == '{' || c == '[' || c == ':' || c == ',') {
        out_.push_back(c);
        ++i_;
      } else if (c == '}' || c == ']') {
        // JSON forbids a comma before a closing bracket. The comma found here cannot belong to a
        // text value, whose output ends with a quote. One comma is removed, so [1,,] still fails
        // in the parser.
        if (!out_.empty() && out_.back() == ',') {
          out_.pop_back();
        }
        out_.push_back(c);
        ++i_;
      } else if (c == '\'' || c == '"') {
        readString(c);
      } else {
        readWord();
      }
    }
    return out_;
  }

 private:
  [[noreturn]] void fail(const std::string& what) const {
    throw std::runtime_error("start record: " + what + " at offset " + std::to_string(i_));
  }

  void appendEscaped(unsigned char c) {
    switch (c) {
      case '"':
        out_ += "\\\"";
        break;
      case '\\':
        out_ += "\\\\";
        break;
      case '\n':
        out_ += "\\n";
        break;
      case '\r':
        out_ += "\\r";
        break;
      case '\t':
        out_ += "\\t";
        break;
      default:
        if (c < 0x20) {
          static const char* hex = "0123456789abcdef";
          out_ += "\\u00";
          out_.push_back(hex[c >> 4]);
          out_.push_back(hex[c & 15]);
        } else {
          out_.push_back(static_cast<char>(c));
        }
    }
  }

  // Ends at the kind of quote that opened the text, so an apostrophe inside double quotes is
  // ordinary. The output uses double quotes throughout, which is why a double quote inside a
  // single-quoted text must go through appendEscaped.
  void readString(char quote) {
    ++i_;
    out_.push_back('"');
    while (true) {
      if (i_ >= s_.size()) {
        fail("unterminated text");
      }
      const char c = s_[i_++];
      if (c == quote) {
        break;
      }
      if (c != '\\') {
        appendEscaped(static_cast<unsigned char>(c));
        continue;
      }
      if (i_ >= s_.size()) {
        fail("unterminated escape");
      }
      const char e = s_[i_++];
      switch (e) {
        case 'n':
        case 't':
        case 'r':
        case 'b':
        case 'f':
        case '/':
        case '\\':
        case '"':
          out_.push_back('\\');
          out_.push_back(e);
          break;
        case 'u':
          // One length check covers the four digits, so the loop can index without testing the
          // bound again.
          if (i_ + 4 > s_.size()) {
            fail("bad \\u escape");
          }
          out_ += "\\u";
          for (int k = 0; k < 4; ++k) {
            if (!std::isxdigit(static_cast<unsigned char>(s_[i_]))) {
              fail("bad \\u escape");
            }
            out_.push_back(s_[i_++]);
          }
          break;
        case 'x': {
          if (i_ + 2 > s_.size() || !std::isxdigit(static_cast<unsigned char>(s_[i_])) ||
              !std::isxdigit(static_cast<unsigned char>(s_[i_ + 1]))) {
            fail("bad \\x escape");
          }
          out_ += "\\u00";
          out_.append(s_.substr(i_, 2));
          i_ += 2;
          break;
        }
        default:
          // The backslash is dropped and the character kept, since JSON would reject an escape
          // such as \'. Thus 'l\'ecole' gives l'ecole.
          appendEscaped(static_cast<unsigned char>(e));
      }
    }
    out_.push_back('"');
  }

  // Reads an unquoted run, which is a key if a colon comes next and otherwise must be true, false,
  // null or a number. Other words raise an error, so the alert of alert(1) is refused rather than
  // carried over.
  void readWord() {
    const size_t start = i_;
    while (i_ < s_.size()) {
      const char c = s_[i_];
      if (std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$' || c == '.' ||
          c == '-' || c == '+') {
        ++i_;
      } else {
        break;
      }
    }
    // toJson sends unknown characters here. Without this test a character such as '(' would
    // consume nothing and the loop would never advance.
    if (i_ == start) {
      fail(std::string("unexpected character '") + s_[i_] + "'");
    }
    std::string word(s_.substr(start, i_ - start));
    // Looks ahead with a separate index, so the colon stays in place for toJson to copy.
    size_t j = i_;
    while (j < s_.size() && std::isspace(static_cast<unsigned char>(s_[j]))) {
      ++j;
    }
    if (j < s_.size() && s_[j] == ':') {
      // The scan above also accepts '.', '-' and '+' for the sake of numbers, so a key needs this
      // stricter check: a-b:1 is refused.
      if (!std::all_of(word.begin(), word.end(),
                       [](unsigned char c) { return std::isalnum(c) || c == '_' || c == '$'; })) {
        fail("bad key");
      }
      out_ += "\"" + word + "\"";
      return;
    }
    if (word == "true" || word == "false" || word == "null") {
      out_ += word;
      return;
    }
    // JSON numbers have no leading plus, so +5 becomes 5. A lone + leaves an empty word, hence the
    // empty test before front() is called again.
    if (word.front() == '+') {
      word.erase(0, 1);
    }
    if (!word.empty() && (std::isdigit(static_cast<unsigned char>(word.front())) ||
                          word.front() == '-' || word.front() == '.')) {
      out_ += word;  // the JSON parser checks the number itself
      return;
    }
    fail("unsupported value '" + word + "'");
  }

  std::string_view s_;
  size_t i_ = 0;
  std::string out_;
};

// Chooses the error from sentences in the page, with suspension tested first. It never returns,
// which lets sessionInformation use the values set in its try blocks after the catch.
[[noreturn]] void throwForPageText(const std::string& page) {
  if (page.find("Votre adresse IP est provisoirement suspendue") != std::string::npos) {
    throw SuspendedIPError();
  }
  if (page.find("Le site n'est pas disponible") != std::string::npos) {
    throw PageUnavailableError();
  }
  if (page.find("Le site est momentanément indisponible") != std::string::npos) {
    throw BusyPageError();
  }
  throw PageUnavailableError();
}

}  // namespace

// The exponent is 010001, or 65537, padded with 250 zeros to 256 hex digits. The static object is
// built at the first call, and later calls return the same one.
const RsaKeyText& builtinRsaKey() {
  static const RsaKeyText kKey{kBuiltinRsaModulus, std::string(250, '0') + "010001"};
  return kKey;
}

// Text with neither a scheme nor a dot is taken as an establishment code, and anything else as an
// address. A missing scheme is not added to an address: x.fr/pronote becomes x.fr/pronote/, which
// cleanURL refuses.
std::string normalizePronoteUrl(const std::string& typed, const std::string& vendorDomain) {
  std::string text(trim(typed));
  const bool hasScheme =
      startsWithIgnoringAsciiCase(text, "http://") || startsWithIgnoringAsciiCase(text, "https://");
  if (!hasScheme && text.find('.') == std::string::npos) {
    std::string code;
    for (unsigned char c : text) {
      // The 0x80 test keeps the result independent of the locale, in which isalnum may accept
      // higher bytes.
      if (c < 0x80 && std::isalnum(c)) {
        code.push_back(static_cast<char>(c));
      }
    }
    if (code.empty()) {
      return text;
    }
    return "https://" + code + "." + vendorDomain + "/pronote/";
  }
  text = text.substr(0, text.find('?'));
  text = text.substr(0, text.find('#'));
  // The slash before the page name is part of the match, so the replacement puts it back. The $
  // limits the match to the end, which is why the query and fragment are cut first.
  static const std::regex kAccountPage(
      R"(/(mobile\.)?(professeur|eleve|parent|accompagnant|viescolaire)\.html/?$)",
      std::regex::icase);
  text = std::regex_replace(text, kAccountPage, "/");
  if (text.empty() || text.back() != '/') {
    text += "/";
  }
  // The closing slash must already be there, or x.fr/pronote would not match and would gain a
  // second /pronote/. The search uses a lower-cased copy, so /PRONOTE/ is found while the address
  // keeps its own case.
  if (lowerAscii(text).find("/pronote/") == std::string::npos) {
    text.pop_back();
    text += "/pronote/";
  }
  return text;
}

std::string cleanURL(const std::string& address) {
  http::UrlParts url;
  try {
    url = http::splitUrl(address);
  } catch (const http::UrlError& e) {
    throw std::invalid_argument(std::string("Invalid URL: ") + e.what());
  }
  if (url.host.empty()) {
    throw std::invalid_argument("Invalid URL: no host");
  }
  std::string out = url.scheme + "://" + url.host;
  if (url.port) {
    out += ":" + *url.port;
  }
  std::string path = url.path;
  const auto slash = path.rfind('/');
  // Searching from the last slash leaves a directory named with .html alone. For
  // /pronote/professeur.html the path becomes /pronote/, and the slash is removed below.
  if (slash != std::string::npos && path.find(".html", slash) != std::string::npos) {
    path.erase(slash + 1);
  }
  out += path;
  if (!out.empty() && out.back() == '/') {
    out.pop_back();
  }
  return out;
}

Json toJson(const InstanceInfo& info) {
  Json j = Json::object();
  j["name"] = info.name;
  j["version"] = info.version;
  j["date"] = info.date;
  Json accounts = Json::array();
  for (const auto& a : info.accounts) {
    accounts.push_back({{"name", a.name}, {"path", a.path}});
  }
  j["accounts"] = std::move(accounts);
  if (info.casURL) {
    j["casURL"] = *info.casURL;
  }
  if (info.casToken) {
    j["casToken"] = *info.casToken;
  }
  return j;
}

// The HTTP status is not consulted: an error page is refused because its body is not JSON or has
// no CAS object. Errors from the fetch itself pass through.
InstanceInfo instance(const std::string& address, Fetcher& fetcher) {
  FetcherRequest req;
  req.url = cleanURL(address) + "/infoMobileApp.json?id=" + kInfoMobileAppId;
  const FetcherResponse res = fetcher.fetch(req);
  Json body;
  try {
    body = parseJsonLimited(res.content);
  } catch (const JsonInputError& e) {
    throw JsonInputError(std::string("The instance description is not usable JSON: ") + e.what());
  }
  if (!body.is_object()) {
    throw std::runtime_error("The instance description is not a JSON object");
  }
  auto cas = body.find("CAS");
  if (cas == body.end() || !cas->is_object()) {
    throw std::runtime_error("The instance description has no CAS record");
  }
  InstanceInfo info;
  // Absent members and members that are not strings read as empty text, so a missing name or date
  // does not make the description unusable.
  auto text = [](const Json& o, const char* key) {
    auto it = o.find(key);
    return (it != o.end() && it->is_string()) ? it->get<std::string>() : std::string();
  };
  info.name = text(body, "nomEtab");
  info.version = body.value("version", Json());
  info.date = text(body, "date");
  if (auto sp = body.find("espaces"); sp != body.end() && sp->is_array()) {
    for (const auto& e : *sp) {
      if (e.is_object()) {
        info.accounts.push_back({text(e, "nom"), text(e, "URL")});
      }
    }
  }
  // Only the JSON value true counts as active, not 1 or "true". casURL is then set even if its
  // text is empty, because fetchInfoMobileApp derives casActif from its presence.
  auto actif = cas->find("actif");
  if (actif != cas->end() && actif->is_boolean() && actif->get<bool>()) {
    info.casURL = text(*cas, "casURL");
    info.casToken = text(*cas, "jetonCAS");
  }
  return info;
}

CasDetection fetchInfoMobileApp(const std::string& address, Fetcher& fetcher) {
  InstanceInfo info = instance(address, fetcher);
  return CasDetection{info.casURL.has_value(), info.casURL};
}

// A description that can be read is final, even when it says CAS is inactive; only an exception
// leads on to the teacher page. Failures are logged rather than passed to the caller.
EntProbe probeEnt(const std::string& address, Fetcher& fetcher) {
  try {
    CasDetection d = fetchInfoMobileApp(address, fetcher);
    return EntProbe{d.casActif, d.casURL, "info"};
  } catch (const std::exception& e) {
    log::info(std::string("[Login] instance description unavailable, probing the teacher page: ") +
              e.what());
  }
  try {
    std::string base = address;
    while (!base.empty() && base.back() == '/') {
      base.pop_back();
    }
    FetcherRequest req;
    req.url = base + "/professeur.html";
    // The redirect is itself the evidence, so it must not be followed. Its target is not kept, and
    // casURL stays empty.
    req.manualRedirect = true;
    const FetcherResponse res = fetcher.fetch(req);
    return EntProbe{res.status >= 300 && res.status <= 399, std::nullopt, "probe"};
  } catch (const std::exception& e) {
    log::info(std::string("[Login] teacher page probe failed: ") + e.what());
  }
  return EntProbe{false, std::nullopt, "none"};
}

// Tries each mark until one is followed by three numbers joined by dots, so an earlier mark with
// other text does not hide a good one. 2024.3.9 is accepted and 2024.3 is not.
ServerVersion readPageVersion(const std::string& page) {
  static const std::string kMark = ">PRONOTE ";
  size_t pos = 0;
  while ((pos = page.find(kMark, pos)) != std::string::npos) {
    pos += kMark.size();
    int parts[3] = {0, 0, 0};
    size_t p = pos;
    bool ok = true;
    for (int k = 0; k < 3 && ok; ++k) {
      const size_t start = p;
      while (p < page.size() && std::isdigit(static_cast<unsigned char>(page[p]))) {
        ++p;
      }
      // Nine digits always fit in an int, so the conversion below cannot overflow and its result
      // needs no check.
      if (p == start || p - start > 9) {
        ok = false;
        break;
      }
      std::from_chars(page.data() + start, page.data() + p, parts[k]);
      if (k < 2) {
        if (p < page.size() && page[p] == '.') {
          ++p;
        } else {
          ok = false;
        }
      }
    }
    if (ok) {
      return ServerVersion{parts[0], parts[1], parts[2]};
    }
  }
  throw PageUnavailableError();
}

Json parseStartRecord(const std::string& page) {
  // Find the bounds the way the page writes them, ignoring blanks and line
  // feeds between the tokens.
  std::string stripped;
  // Holds, for each kept character, its position in the page. The bounds are found in the stripped
  // text, but the record is cut from the page itself, because stripping also removes blanks inside
  // values.
  std::vector<size_t> origin;
  stripped.reserve(page.size());
  origin.reserve(page.size());
  for (size_t i = 0; i < page.size(); ++i) {
    if (page[i] == ' ' || page[i] == '\n') {
      continue;
    }
    stripped.push_back(page[i]);
    origin.push_back(i);
  }
  const auto open = stripped.find("Start(");
  if (open == std::string::npos) {
    throw std::runtime_error("start record: no Start( call");
  }
  const auto close = stripped.find(")}catch", open + 6);
  if (close == std::string::npos) {
    throw std::runtime_error("start record: no end");
  }
  // The parenthesis is the sixth character of Start(, hence open + 5. In "Start ({h:1})}catch" it
  // maps back to position 6, so the cut runs from 7 up to the closing parenthesis at 12, which is
  // left out.
  const size_t from = origin[open + 5] + 1;
  const size_t to = origin[close];
  const std::string json =
      LooseObjectReader(std::string_view(page).substr(from, to - from)).toJson();
  Json record = parseJsonLimited(json);  // throws on anything that is not JSON
  if (!record.is_object()) {
    throw std::runtime_error("start record: not an object");
  }
  return record;
}

// Only h is required, since it supplies the session id; the other members have fallbacks or stay
// unset.
SessionInformation buildSessionInformation(const Json& record, const std::string& url,
                                           const ServerVersion& version, RandomSource& random) {
  SessionInformation info;
  info.url = url;
  auto h = record.find("h");
  std::optional<std::int64_t> id = h != record.end() ? leadingInteger(*h) : std::nullopt;
  if (!id) {
    throw PageUnavailableError();
  }
  info.id = *id;
  if (auto a = record.find("a"); a != record.end()) {
    if (auto kind = leadingInteger(*a)) {
      // The range is tested before the cast because 4294967304 is 2^32 + 8 and could otherwise
      // come out as kind 8.
      if (*kind < std::numeric_limits<int>::min() || *kind > std::numeric_limits<int>::max()) {
        throw PageUnavailableError();  // no account kind is that large
      }
      info.accountKind = static_cast<int>(*kind);
    }
  }
  const auto mr = textMember(record, "MR");
  const auto er = textMember(record, "ER");
  // The flag is true only when the page gives neither half of the key. If it gives one, the other
  // still comes from the built-in key.
  info.rsaFromConstants = !mr && !er;
  info.rsaModulus = mr.value_or(builtinRsaKey().modulus);
  info.rsaExponent = er.value_or(builtinRsaKey().exponent);
  random.fill(info.aesIV);
  // The switches change both name and sense at 2025.1.3. From then on CrA and CoA turn encryption
  // and compression on, so absence means skip; earlier, sCrA and sCoA turn them off. A record with
  // h alone therefore skips both on 2025.1.3 and neither on 2024.3.9.
  if (version.atLeast(2025, 1, 3)) {
    info.skipEncryption = !truthy(record, "CrA");
    info.skipCompression = !truthy(record, "CoA");
  } else {
    info.skipEncryption = truthy(record, "sCrA");
    info.skipCompression = truthy(record, "sCoA");
  }
  info.http = truthy(record, "http");
  info.tokenNumber = textMember(record, "e");
  info.tokenKey = textMember(record, "f");
  return info;
}

SessionStart sessionInformation(const SessionInformationOptions& options, Fetcher& fetcher,
                                RandomSource& random) {
  // Kinds other than student and parent load the teacher page.
  const char* page = options.kind == static_cast<int>(AccountKind::Student)  ? "eleve"
                     : options.kind == static_cast<int>(AccountKind::Parent) ? "parent"
                                                                             : "professeur";
  const std::string pageUrl =
      options.base + "/" + (options.mobile ? "mobile." : "") + page + ".html";
  // The pairs are joined unencoded because appendQuery does the encoding; doing it here as well
  // would encode the percent signs again.
  std::vector<std::string> pairs;
  for (const auto& [name, value] : options.params) {
    std::string pair = name;
    pair += '=';
    pair += value;
    pairs.push_back(std::move(pair));
  }
  FetcherRequest req;
  try {
    req.url = http::appendQuery(pageUrl, pairs);
  } catch (const http::UrlError&) {
    throw std::invalid_argument("Invalid URL: " + pageUrl);
  }
  std::string cookies;
  for (const auto& c : options.cookies) {
    if (!cookies.empty()) {
      cookies += "; ";
    }
    cookies += c;
  }
  // The header is sent even without cookies, with an empty value.
  req.headers.emplace_back("Cookie", cookies);
  req.headers.emplace_back("User-Agent", options.userAgent.value_or(kMobileAppUserAgent));
  req.manualRedirect = true;
  const FetcherResponse res = fetcher.fetch(req);
  ServerVersion version;
  try {
    version = readPageVersion(res.content);
  } catch (const PageUnavailableError&) {
    // A suspension or maintenance page may carry no version mark; say what
    // it says rather than "page does not exist".
    throwForPageText(res.content);
  }
  Json record;
  // A maintenance page may carry a version mark and still have no usable record, so this failure
  // is also judged by the page's text. The reader's own message is dropped.
  try {
    record = parseStartRecord(res.content);
  } catch (const std::exception&) {
    throwForPageText(res.content);
  }
  return SessionStart{buildSessionInformation(record, options.base, version, random), version};
}

// Unlike sessionInformation, this does not look for suspension or maintenance sentences, and
// errors from the record keep their own type.
SessionStart sessionInformationFromHTML(const std::string& page, const std::string& url,
                                        RandomSource& random) {
  const ServerVersion version = readPageVersion(page);
  const Json record = parseStartRecord(page);
  return SessionStart{buildSessionInformation(record, url, version, random), version};
}

}  // namespace ardelle::pronote
