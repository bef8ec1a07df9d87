#pragma once
// From what the teacher typed to a session page read: address normalisation,
// the instance's public description, and the start record of the account page.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/common/json.hpp"
#include "core/pronote/fetcher.hpp"
#include "core/pronote/session.hpp"

namespace ardelle::pronote {

// The public key used when the page carries none. It is part of the protocol,
// fixed at build time: no setting or environment variable replaces it.
inline constexpr const char* kBuiltinRsaModulus =
    "F72D65E4A13F1B76F9697AF5D0264A7A203BE9233443CC6C3570919A621182F1ACD2D5183D2C3DDC1A9BFEE825"
    "72E1A070A420972D589A707C1D7574A4D9D8E04C97FEF4C4E670BB9A5C3435C875CCEFEB79A56E61E7495540A3"
    "838294D45926358A9461C1084B6C309FFB926A07024465ABFC9E83530E2DBFDB450172B960C2";
struct RsaKeyText {
  std::string modulus;
  std::string exponent;
};
const RsaKeyText& builtinRsaKey();

// Bridge-facing id for the instance description request.
inline constexpr const char* kInfoMobileAppId = "9B500066-DCAA-1482-B2A0-988480F274B9";
// The password sign-in's page parameter.
inline constexpr const char* kPasswordLoginBydlg = "B0DEC798-60AE-5C56-CC6B-3E42F6B3A050";

// Typed text → instance base address ending in "/pronote/"; an establishment
// code becomes "https://<code>.<vendorDomain>/pronote/".
std::string normalizePronoteUrl(const std::string& typed, const std::string& vendorDomain);

// Scheme, host and path only, without a final account page or slash. Throws
// std::invalid_argument with the URL parser's reason.
std::string cleanURL(const std::string& address);

struct InstanceAccount {
  std::string name;
  std::string path;
};
struct InstanceInfo {
  std::string name;
  Json version;      // unchanged
  std::string date;  // the server's date text
  std::vector<InstanceAccount> accounts;
  std::optional<std::string> casURL;  // only when CAS is active
  std::optional<std::string> casToken;
};
Json toJson(const InstanceInfo& info);

// GET <address>/infoMobileApp.json; throws when the answer is not the
// description (not JSON, no CAS object).
InstanceInfo instance(const std::string& address, Fetcher& fetcher);

struct CasDetection {
  bool casActif = false;
  std::optional<std::string> casURL;
};
CasDetection fetchInfoMobileApp(const std::string& address, Fetcher& fetcher);

// The login flow's ENT detection: the instance description, else whether the
// teacher page answers with a redirect, else no ENT.
struct EntProbe {
  bool casActif = false;
  std::optional<std::string> casURL;
  std::string via;  // "info", "probe" or "none"
};
EntProbe probeEnt(const std::string& address, Fetcher& fetcher);

struct SessionInformationOptions {
  std::string base;  // cleaned address
  int kind = static_cast<int>(AccountKind::Teacher);
  std::vector<std::string> cookies;                         // "name=value"
  std::vector<std::pair<std::string, std::string>> params;  // query, in order
  bool mobile = true;
  std::optional<std::string> userAgent;
};

struct SessionStart {
  SessionInformation information;
  ServerVersion version;
};

// Loads the account page and reads it.
SessionStart sessionInformation(const SessionInformationOptions& options, Fetcher& fetcher,
                                RandomSource& random);
// Reads a page captured elsewhere (the ENT window).
SessionStart sessionInformationFromHTML(const std::string& page, const std::string& url,
                                        RandomSource& random);

// The ">PRONOTE y.m.n" mark; PageUnavailableError without one.
ServerVersion readPageVersion(const std::string& page);
// The object passed to the page's Start(…); throws std::runtime_error when
// there is none or it cannot be read. Never evaluates anything.
Json parseStartRecord(const std::string& page);
// Fills SessionInformation from a start record (IV drawn from `random`).
SessionInformation buildSessionInformation(const Json& record, const std::string& url,
                                           const ServerVersion& version, RandomSource& random);

}  // namespace ardelle::pronote
