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
#define ARDELLE_PRONOTE_FIXED_ERROR(Name)                                   \
  class Name : public PronoteError {                                        \
   public:                                                                  \
    static constexpr const char* kMessage = errors::k##Name.message.data(); \
    Name() : PronoteError(errors::k##Name) {}                               \
  };
// NOLINTEND(bugprone-macro-parentheses)

ARDELLE_PRONOTE_FIXED_ERROR(PageUnavailableError)
ARDELLE_PRONOTE_FIXED_ERROR(SuspendedIPError)
ARDELLE_PRONOTE_FIXED_ERROR(BusyPageError)
ARDELLE_PRONOTE_FIXED_ERROR(SessionExpiredError)
ARDELLE_PRONOTE_FIXED_ERROR(RateLimitedError)
ARDELLE_PRONOTE_FIXED_ERROR(AccessDeniedError)
ARDELLE_PRONOTE_FIXED_ERROR(BadCredentialsError)
ARDELLE_PRONOTE_FIXED_ERROR(AccountDisabledError)
ARDELLE_PRONOTE_FIXED_ERROR(DiscussionMessagesMissingError)
ARDELLE_PRONOTE_FIXED_ERROR(DiscussionActionError)
// The server accepted no connection, or stopped sending, within the
// transport's limits; the text is shown to the teacher as it stands.
ARDELLE_PRONOTE_FIXED_ERROR(TimeoutError)
// The session was signed out, removed or replaced while the request waited or
// was in flight.
ARDELLE_PRONOTE_FIXED_ERROR(SessionClosedError)

#undef ARDELLE_PRONOTE_FIXED_ERROR

// The server refused a request; the message is the server's own title when it
// gave one.
class ServerSideError : public PronoteError {
 public:
  static constexpr const char* kDefaultMessage = errors::kServerSideError.message.data();
  explicit ServerSideError(const std::string& message = kDefaultMessage)
      : PronoteError(errors::kServerSideError, message.empty() ? kDefaultMessage : message) {}
};

// A value that the protocol says cannot occur did; the message names the
// function that met it (for example "decodePronoteDate").
class UnreachableError : public PronoteError {
 public:
  explicit UnreachableError(const std::string& function)
      : PronoteError(errors::kUnreachableError, function) {}
};

// The server's own sign-in refusal text.
class AuthenticateError : public PronoteError {
 public:
  explicit AuthenticateError(const std::string& message)
      : PronoteError(errors::kAuthenticateError, message) {}
};

// Names longer than kLimit characters are refused (the catalogue's message
// says 30).
class SecuritySourceTooLongError : public PronoteError {
 public:
  static constexpr int kLimit = 30;
  SecuritySourceTooLongError() : PronoteError(errors::kSecuritySourceTooLongError) {}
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
  static constexpr const char* kMessage = errors::kSecurityError.message.data();
  explicit SecurityError(SecurityHandle securityHandle)
      : PronoteError(errors::kSecurityError), handle(std::move(securityHandle)) {}
  SecurityHandle handle;
};

}  // namespace ardelle::pronote
