/*
 * Builds the program settings from three layers and derives the page's Content-Security-Policy
 * from them. loadSettings starts with the defaults, lets applyFile lay the JSON file over them and
 * then applies the environment; both later layers go through apply, which checks a value before
 * storing it, so a refused value leaves the lower layer's in place. appSettings does this once for
 * the process and keeps the result. contentSecurityPolicy checks hosts and domains again with the
 * same helpers, because an AppSettings can also be filled by hand.
 */
#include "core/app/settings.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>

#include "core/common/json_parse.hpp"
#include "core/common/log.hpp"
#include "core/common/text.hpp"
#include "core/http/url.hpp"

namespace ardelle::app {
namespace {

constexpr const char* kAppId = "com.ardelle.app";

// The regional academies whose ENT portals and services a teacher may reach.
const std::vector<std::string>& defaultAcademies() {
  // Built on the first call and shared afterwards, so it does not depend on the order in which
  // static objects are initialised.
  static const std::vector<std::string> kAcademies = {
      "ac-aix-marseille.fr", "ac-amiens.fr",        "ac-besancon.fr",   "ac-bordeaux.fr",
      "ac-clermont.fr",      "ac-corse.fr",         "ac-creteil.fr",    "ac-dijon.fr",
      "ac-grenoble.fr",      "ac-guadeloupe.fr",    "ac-guyane.fr",     "ac-lille.fr",
      "ac-limoges.fr",       "ac-lyon.fr",          "ac-martinique.fr", "ac-mayotte.fr",
      "ac-montpellier.fr",   "ac-nancy-metz.fr",    "ac-nantes.fr",     "ac-nice.fr",
      "ac-normandie.fr",     "ac-orleans-tours.fr", "ac-paris.fr",      "ac-poitiers.fr",
      "ac-reims.fr",         "ac-rennes.fr",        "ac-reunion.fr",    "ac-strasbourg.fr",
      "ac-toulouse.fr",      "ac-versailles.fr"};
  return kAcademies;
}

using text::lowerAscii;

// A bare host name: letters, digits and hyphens in dot-separated labels. Anything
// else could smuggle extra sources or directives into the security policy.
bool isDomainName(const std::string& d) {
  // 253 characters is the longest host name DNS allows. The empty test comes first because front()
  // and back() need a character.
  if (d.empty() || d.size() > 253 || d.front() == '.' || d.back() == '.') {
    return false;
  }
  // Length of the current label. A dot met at zero means two dots in a row, as in "a..b"; a label
  // may have at most 63 characters.
  std::size_t label = 0;
  for (char c : d) {
    if (c == '.') {
      if (label == 0) {
        return false;
      }
      label = 0;
      continue;
    }
    // isalnum is undefined for negative values, which a plain char can have for bytes above 127,
    // hence the cast.
    const bool ok = std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-';
    if (!ok || ++label > 63) {
      return false;
    }
  }
  return true;
}

struct ParsedUrl {
  std::string scheme;
  std::string host;
  std::string origin;  // scheme://host[:port]
};

// Returns nullopt for anything but an http or https URL with a host, and turns the parser's
// exception into that same answer.
std::optional<ParsedUrl> parseHttpUrl(const std::string& text) {
  http::UrlParts u;
  try {
    u = http::splitUrl(text);
  } catch (const http::UrlError&) {
    return std::nullopt;
  }
  if (u.host.empty() || (u.scheme != "http" && u.scheme != "https")) {
    return std::nullopt;
  }
  // Credentials, a query or a fragment have no place in a base address to which the page adds its
  // own paths.
  if (u.user || u.query || u.fragment) {
    return std::nullopt;
  }
  ParsedUrl p{u.scheme, lowerAscii(u.host), ""};
  p.origin = p.scheme + "://" + p.host;
  if (u.port) {
    p.origin += ":" + *u.port;
  }
  return p;
}

bool isLoopbackHost(const std::string& host) {
  return host == "localhost" || host == "127.0.0.1" || host == "[::1]";
}

// The companion service is reached over HTTPS; plain HTTP only on this machine
// (a local companion during development).
std::optional<ParsedUrl> parseCompanionUrl(const std::string& text) {
  auto p = parseHttpUrl(text);
  if (!p) {
    return std::nullopt;
  }
  if (p->scheme == "http" && !isLoopbackHost(p->host)) {
    return std::nullopt;
  }
  return p;
}

std::string withoutTrailingSlash(std::string s) {
  while (!s.empty() && s.back() == '/') {
    s.pop_back();
  }
  return s;
}

enum class Field { CompanionUrl, ApiKey, PronoteDomain, DemoUrl, DemoUsername, DemoPassword };

struct FieldInfo {
  Field field;
  const char* key;  // member name in settings.json and in the page's record
  const char* env;
};

// Drives both the file and the environment pass. A new setting needs an enumerator, a row here and
// a case in apply; toJson lists its members separately and must use the same names. academyDomains
// is a list and has no row, so it can be set from the file but not from the environment.
constexpr FieldInfo kFields[] = {
    {Field::CompanionUrl, "companionUrl", "ARDELLE_COMPANION_URL"},
    {Field::ApiKey, "companionApiKey", "ARDELLE_COMPANION_API_KEY"},
    {Field::PronoteDomain, "pronoteDomain", "ARDELLE_PRONOTE_DOMAIN"},
    {Field::DemoUrl, "demoUrl", "ARDELLE_DEMO_URL"},
    {Field::DemoUsername, "demoUsername", "ARDELLE_DEMO_USERNAME"},
    {Field::DemoPassword, "demoPassword", "ARDELLE_DEMO_PASSWORD"},
};

// Applies one value; false (and nothing changed) when the value is unusable.
bool apply(AppSettings& s, Field f, const std::string& v) {
  switch (f) {
    case Field::CompanionUrl:
      // An empty address is accepted and means no companion service, which lets a higher layer
      // switch off one set below it.
      if (!v.empty() && !parseCompanionUrl(v)) {
        return false;
      }
      s.companionUrl = withoutTrailingSlash(v);
      return true;
    case Field::ApiKey:
      s.companionApiKey = v;
      return true;
    case Field::PronoteDomain:
      // An empty name fails this check, so an empty variable cannot blank the domain.
      if (!isDomainName(v)) {
        return false;
      }
      s.pronoteDomain = lowerAscii(v);
      return true;
    case Field::DemoUrl:
      if (!parseHttpUrl(v)) {
        return false;
      }
      // Stored as written, with its trailing slash, unlike the companion address.
      s.demoUrl = v;
      return true;
    case Field::DemoUsername:
      s.demoUsername = v;
      return true;
    case Field::DemoPassword:
      s.demoPassword = v;
      return true;
  }
  // Reached only if `f` holds a value outside the enumeration.
  return false;
}

void applyFile(AppSettings& s, const std::filesystem::path& file) {
  std::error_code ec;
  // With the error code this does not throw; a path that cannot be examined is treated like a
  // missing file, without a warning.
  if (!std::filesystem::exists(file, ec)) {
    return;
  }
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  // Tests the file stream, not `text`. An empty file sets the fail bit on `text` only and so goes
  // on to the parser.
  if (!in) {
    log::warn("[settings] cannot read " + file.string() + "; built-in settings kept");
    return;
  }
  Json j;
  try {
    j = parseJsonLimited(text.str());
  } catch (const JsonInputError& e) {
    log::warn("[settings] " + file.string() + " is unreadable (" + e.what() +
              "); built-in settings kept");
    return;
  }
  if (!j.is_object()) {
    log::warn("[settings] " + file.string() + " is not a JSON object; built-in settings kept");
    return;
  }
  // Members are handled one by one: a bad one is logged and skipped while the others still apply.
  for (const auto& info : kFields) {
    auto it = j.find(info.key);
    if (it == j.end()) {
      continue;
    }
    // The type is tested first because get<std::string>() throws on a number such as 42. The
    // warning names the member but not its value, which could be a key or a password.
    if (!it->is_string() || !apply(s, info.field, it->get<std::string>())) {
      log::warn(std::string("[settings] unusable value for ") + info.key +
                " in settings file; ignored");
    }
  }
  if (auto it = j.find("academyDomains"); it != j.end()) {
    // Collected apart and moved in only when every entry is valid, so one bad entry leaves the
    // previous list whole. An empty array is valid and removes all academies.
    std::vector<std::string> list;
    bool ok = it->is_array();
    if (ok) {
      for (const auto& d : *it) {
        if (!d.is_string() || !isDomainName(d.get<std::string>())) {
          ok = false;
          break;
        }
        list.push_back(lowerAscii(d.get<std::string>()));
      }
    }
    if (ok) {
      s.academyDomains = std::move(list);
    } else {
      log::warn("[settings] unusable value for academyDomains in settings file; ignored");
    }
  }
}

std::string homeDirectory(const EnvLookup& env) {
  if (auto home = env("HOME"); home && !home->empty()) {
    return *home;
  }
  // Used when HOME is unset or empty. getpwuid gives null for a user without an account entry,
  // which leads to "/".
  if (const passwd* pw = getpwuid(getuid()); pw != nullptr && pw->pw_dir != nullptr) {
    return pw->pw_dir;
  }
  return "/";
}

}  // namespace

AppSettings defaultSettings() {
  AppSettings s;
  // No companion service is configured out of the box; the assistant reports it.
  s.companionUrl = "";
  s.companionApiKey = "";
  s.pronoteDomain = "index-education.net";
  // The loopback Pronote instance started by `make run`.
  s.demoUrl = "http://127.0.0.1:8787/pronote/";
  s.demoUsername = "demo";
  s.demoPassword = "demo";
  s.academyDomains = defaultAcademies();
  return s;
}

EnvLookup processEnvironment() {
  return [](const char* name) -> std::optional<std::string> {
    const char* v = std::getenv(name);  // NOLINT(concurrency-mt-unsafe): read-only use
    if (v == nullptr) {
      return std::nullopt;
    }
    return std::string(v);
  };
}

std::filesystem::path settingsFilePath(const EnvLookup& env) {
  std::filesystem::path base;
  // The emptiness test has to come before front().
  if (auto x = env("XDG_CONFIG_HOME"); x && !x->empty() && x->front() == '/') {
    base = *x;
  } else {
    base = std::filesystem::path(homeDirectory(env)) / ".config";
  }
  return base / kAppId / "settings.json";
}

AppSettings loadSettings(const std::filesystem::path& file, const EnvLookup& env) {
  AppSettings s = defaultSettings();
  applyFile(s, file);
  // Runs after the file so that the environment wins: a domain of "example.net" in the file gives
  // way to "env.example" in ARDELLE_PRONOTE_DOMAIN.
  for (const auto& info : kFields) {
    auto v = env(info.env);
    if (!v) {
      continue;
    }
    if (!apply(s, info.field, *v)) {
      log::warn(std::string("[settings] unusable value in ") + info.env + "; ignored");
    }
  }
  return s;
}

const AppSettings& appSettings() {
  // The language runs this initialiser once even when several threads arrive together. Later
  // changes to the file or the environment are not seen until the program restarts.
  static const AppSettings kSettings = [] {
    const EnvLookup env = processEnvironment();
    return loadSettings(settingsFilePath(env), env);
  }();
  return kSettings;
}

Json toJson(const AppSettings& s) {
  return Json{{"companionUrl", s.companionUrl},    {"companionApiKey", s.companionApiKey},
              {"pronoteDomain", s.pronoteDomain},  {"demoUrl", s.demoUrl},
              {"demoUsername", s.demoUsername},    {"demoPassword", s.demoPassword},
              {"academyDomains", s.academyDomains}};
}

std::string contentSecurityPolicy(const AppSettings& s, bool developmentServer) {
  std::string connect = "'self'";
  if (developmentServer) {
    connect += " http://localhost:4000 ws://localhost:4000";
  }
  // Nullopt for an empty or unusable address, which then adds no source at all.
  if (auto companion = parseCompanionUrl(s.companionUrl)) {
    const std::string rest =
        companion->origin.substr(companion->scheme.size());  // "://host[:port]"
    if (companion->scheme == "https") {
      connect += " https" + rest + " wss" + rest;
    } else {
      connect += " http" + rest + " ws" + rest;
    }
  }
  if (isDomainName(s.pronoteDomain)) {
    // In a policy, "*." matches subdomains but not the bare domain itself.
    connect += " https://*." + s.pronoteDomain;
  }
  for (const auto& d : s.academyDomains) {
    if (isDomainName(d)) {
      connect += " https://*." + d;
    }
  }
  // No <base> may redirect the page's relative addresses, no form may post
  // anywhere but the app itself, and no plug-in content runs.
  return "default-src 'self'; script-src 'self' 'unsafe-inline'; style-src 'self' 'unsafe-inline'; "
         "connect-src " +
         connect +
         "; img-src 'self' data:; font-src 'self' data:; base-uri 'none'; form-action 'self'; "
         "object-src 'none'";
}

}  // namespace ardelle::app
