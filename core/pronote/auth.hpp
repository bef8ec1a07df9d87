#pragma once
// Signing a teacher into Pronote: the four ways in, the challenge, the session
// key, and the security step Pronote may ask for.
#include <cstddef>
#include <optional>
#include <string>

#include "core/common/json.hpp"
#include "core/pronote/errors.hpp"
#include "core/pronote/session.hpp"

namespace ardelle::pronote {

struct LoginResult {
  std::optional<std::string> token;  // absent when the server gave none
  std::string username;
  int kind = 0;
  std::string url;
  std::string navigatorIdentifier;
};

struct CredentialsLogin {
  std::string url;
  int kind = static_cast<int>(AccountKind::Teacher);
  std::string username;
  std::string password;
  std::string deviceUUID;
  bool mobile = false;
  bool deviceAlreadyRegistered = false;
  std::optional<std::string> navigatorIdentifier;
};

struct TokenLogin {
  std::string url;
  int kind = static_cast<int>(AccountKind::Teacher);
  std::string username;
  std::string token;
  std::string deviceUUID;
  bool mobile = false;
};

struct CasTicketLogin {
  std::string url;
  int kind = static_cast<int>(AccountKind::Teacher);
  std::string identifiant;  // the captured ticket value
  std::string deviceUUID;
  bool deviceAlreadyRegistered = false;
  std::optional<std::string> navigatorIdentifier;
};

struct CasPageLogin {
  std::string page;  // a Pronote page captured after the ENT sign-in
  std::string url;   // used as it is
  std::string deviceUUID;
  std::optional<std::string> navigatorIdentifier;
  bool deviceAlreadyRegistered = false;
};

// Each throws the client's errors; SecurityError leaves the session holding the
// session key, ready for securitySource/securitySave/finishLoginManually.
LoginResult loginCredentials(PronoteSession& session, const CredentialsLogin& options);
LoginResult loginToken(PronoteSession& session, const TokenLogin& options);
LoginResult loginCAS(PronoteSession& session, const CasTicketLogin& options);
LoginResult loginCASFromHTML(PronoteSession& session, const CasPageLogin& options);

// Whether Pronote already knows this source (device) name.
bool securitySource(PronoteSession& session, const std::string& name);

struct SecurityChoices {
  std::optional<long long> mode;
  std::optional<std::string> password;
  std::optional<std::string> pin;
  std::optional<std::string> deviceName;
};
void securitySave(PronoteSession& session, SecurityHandle& handle, const SecurityChoices& choices);

LoginResult finishLoginManually(PronoteSession& session, const Json& authentication,
                                const Json& identity, const std::string& username);

// userResource = user.resources[index]; std::out_of_range when there is none.
void use(PronoteSession& session, std::size_t index);

// Pieces of the challenge, exposed for tests.
namespace challenge {
// Login name followed by the upper-case hex SHA-256 of alea + secret.
std::string keyMaterial(const std::string& loginName, const std::string& alea,
                        const std::string& secret);
// The answer to the server's challenge; BadCredentialsError when the key is wrong.
std::string solve(const std::string& challengeHex, const std::string& keyMaterial,
                  const SessionInformation& info);

// The login name and secret as the instance compares them: Identification's
// modeCompLog and modeCompMdp ask for them lower-cased, the way the page's own
// script does it (Unicode, "É" → "é"). The CAS ways never lower the name.
struct Credentials {
  std::string loginName;
  std::string secret;
};
Credentials applyCaseRules(const Json& identity, bool casWay, Credentials typed);
}  // namespace challenge

PronoteUser readUser(const Json& data);
SecurityHandle readSecurityHandle(const Json& authentication, const Json& identity,
                                  const std::string& username);

}  // namespace ardelle::pronote
