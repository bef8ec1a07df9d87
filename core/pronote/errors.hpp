#pragma once
// The Pronote client's error kinds. Each crosses the bridge as {kind, message}
// (KindedError), so the page can rebuild the typed error; callers in C++ catch
// the class or compare kind(). Messages are fixed English texts, except where
// the server supplies one.
#include <string>
#include <utility>
#include <vector>

#include "core/common/errors.hpp"
#include "core/common/json.hpp"

namespace ardelle::pronote {

class PronoteError : public KindedError {
 public:
  using KindedError::KindedError;
};

// Name is the declared class's name, which cannot be parenthesised.
// NOLINTBEGIN(bugprone-macro-parentheses)
#define ARDELLE_PRONOTE_FIXED_ERROR(Name, Text)   \
  class Name : public PronoteError {              \
   public:                                        \
    static constexpr const char* kMessage = Text; \
    Name() : PronoteError(#Name, kMessage) {}     \
  };
// NOLINTEND(bugprone-macro-parentheses)

ARDELLE_PRONOTE_FIXED_ERROR(PageUnavailableError, "The requested page does not exist")
ARDELLE_PRONOTE_FIXED_ERROR(SuspendedIPError, "Your IP address has been suspended")
ARDELLE_PRONOTE_FIXED_ERROR(BusyPageError, "The site is temporarily unavailable")
ARDELLE_PRONOTE_FIXED_ERROR(SessionExpiredError, "The session has expired")
ARDELLE_PRONOTE_FIXED_ERROR(RateLimitedError, "You've been rate-limited")
ARDELLE_PRONOTE_FIXED_ERROR(
    AccessDeniedError,
    "You do not have access to this area or your authorizations are insufficient")
ARDELLE_PRONOTE_FIXED_ERROR(
    BadCredentialsError,
    "Unable to resolve the challenge, make sure the credentials or token are corrects")
ARDELLE_PRONOTE_FIXED_ERROR(AccountDisabledError, "Your account has been deactivated")
ARDELLE_PRONOTE_FIXED_ERROR(DiscussionMessagesMissingError,
                            "You should request messages before sending anything")
ARDELLE_PRONOTE_FIXED_ERROR(DiscussionActionError,
                            "You can't send a message or a draft in this discussion")
// The server accepted no connection, or stopped sending, within the
// transport's limits; the text is shown to the teacher as it stands.
ARDELLE_PRONOTE_FIXED_ERROR(
    TimeoutError, "Le serveur Pronote ne répond pas. Vérifiez votre connexion et réessayez.")
// The session was signed out, removed or replaced while the request waited or
// was in flight.
ARDELLE_PRONOTE_FIXED_ERROR(SessionClosedError, "La session Pronote a été fermée.")

#undef ARDELLE_PRONOTE_FIXED_ERROR

// The server refused a request; the message is the server's own title when it
// gave one.
class ServerSideError : public PronoteError {
 public:
  static constexpr const char* kDefaultMessage = "An error occurred, server-side";
  explicit ServerSideError(const std::string& message = kDefaultMessage)
      : PronoteError("ServerSideError", message.empty() ? kDefaultMessage : message) {}
};

// A value that the protocol says cannot occur did; the message names the
// function that met it (for example "decodePronoteDate").
class UnreachableError : public PronoteError {
 public:
  explicit UnreachableError(const std::string& function)
      : PronoteError("UnreachableError", function) {}
};

// The server's own sign-in refusal text.
class AuthenticateError : public PronoteError {
 public:
  explicit AuthenticateError(const std::string& message)
      : PronoteError("AuthenticateError", message) {}
};

class SecuritySourceTooLongError : public PronoteError {
 public:
  static constexpr int kLimit = 30;
  SecuritySourceTooLongError()
      : PronoteError("SecuritySourceTooLongError", "The source name is too long, limited to " +
                                                       std::to_string(kLimit) + " characters") {}
};

// What the server's security step asks for (the Authentification answer read
// into flags), and what is needed to finish it.
struct SecurityHandle {
  std::vector<long long> availableSecurityModes;
  Json defaultSecurityMode;  // as the server sent it (usually a number)
  struct PasswordRules {
    Json maxLength;
    Json minLength;
    std::vector<long long> rules;
  } passwordRules;
  bool shouldCustomPassword = false;
  bool shouldCustomDoubleAuth = false;
  bool shouldEnterPIN = false;
  bool shouldEnterSource = false;
  struct Context {
    Json authentication;  // the Authentification answer's data
    Json identity;        // the Identification answer's data
    std::string initialUsername;
  } context;
};

// Pronote wants its security step before the sign-in can finish. The session
// already holds the session key.
class SecurityError : public PronoteError {
 public:
  static constexpr const char* kMessage = "You're asked to custom your security methods";
  explicit SecurityError(SecurityHandle securityHandle)
      : PronoteError("SecurityError", kMessage), handle(std::move(securityHandle)) {}
  SecurityHandle handle;
};

}  // namespace ardelle::pronote
