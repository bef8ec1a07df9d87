#pragma once
// Every kind of error the core rejects a command with, in one list. The error
// classes are built from these entries, the page gets the list through the
// command `app_error_kinds`, and a test of the page compares it with its own.
//
// A family tells the page how to show a kind without reading its text:
//   pronote    the Pronote client's errors: fixed English message, or the server's text
//   security   Pronote wants its security step (carries the pending handle)
//   data       the data service's failures: a French message meant for the teacher
//   vault      the PIN vault: a French message meant for the teacher
//   secret     protection of saved tokens: a technical English message
//   malformed  a request, an answer or a record that cannot be read
//   internal   anything else that went wrong inside the core
#include <array>
#include <cstdint>
#include <string_view>

#include "core/common/json.hpp"

namespace ardelle::errors {

enum class Family : std::uint8_t { Pronote, Security, Data, Vault, Secret, Malformed, Internal };

struct Kind {
  std::string_view name;
  Family family;
  // The fixed message; empty where each error brings its own text (for
  // ServerSideError, the text used when the server gives none).
  std::string_view message;
};

inline constexpr Kind kPageUnavailableError{"PageUnavailableError", Family::Pronote,
                                            "The requested page does not exist"};
inline constexpr Kind kSuspendedIPError{"SuspendedIPError", Family::Pronote,
                                        "Your IP address has been suspended"};
inline constexpr Kind kBusyPageError{"BusyPageError", Family::Pronote,
                                     "The site is temporarily unavailable"};
inline constexpr Kind kSessionExpiredError{"SessionExpiredError", Family::Pronote,
                                           "The session has expired"};
inline constexpr Kind kRateLimitedError{"RateLimitedError", Family::Pronote,
                                        "You've been rate-limited"};
inline constexpr Kind kAccessDeniedError{
    "AccessDeniedError", Family::Pronote,
    "You do not have access to this area or your authorizations are insufficient"};
inline constexpr Kind kServerSideError{"ServerSideError", Family::Pronote,
                                       "An error occurred, server-side"};
inline constexpr Kind kUnreachableError{"UnreachableError", Family::Pronote, ""};
inline constexpr Kind kBadCredentialsError{
    "BadCredentialsError", Family::Pronote,
    "Unable to resolve the challenge, make sure the credentials or token are corrects"};
inline constexpr Kind kAccountDisabledError{"AccountDisabledError", Family::Pronote,
                                            "Your account has been deactivated"};
inline constexpr Kind kAuthenticateError{"AuthenticateError", Family::Pronote, ""};
inline constexpr Kind kSecurityError{"SecurityError", Family::Pronote,
                                     "You're asked to custom your security methods"};
inline constexpr Kind kSecuritySourceTooLongError{
    "SecuritySourceTooLongError", Family::Pronote,
    "The source name is too long, limited to 30 characters"};
inline constexpr Kind kDiscussionMessagesMissingError{
    "DiscussionMessagesMissingError", Family::Pronote,
    "You should request messages before sending anything"};
inline constexpr Kind kDiscussionActionError{
    "DiscussionActionError", Family::Pronote,
    "You can't send a message or a draft in this discussion"};

// The server accepted no connection, or stopped sending, within the transport's
// limits: said to the teacher as it stands.
inline constexpr Kind kTimeoutError{
    "TimeoutError", Family::Pronote,
    "Le serveur Pronote ne répond pas. Vérifiez votre connexion et réessayez."};
// The session was signed out, removed or replaced while a request waited or ran.
inline constexpr Kind kSessionClosedError{"SessionClosedError", Family::Pronote,
                                          "La session Pronote a été fermée."};
inline constexpr Kind kNativeSecurityError{"NativeSecurityError", Family::Security,
                                           "Pronote demande un PIN de sécurité"};
inline constexpr Kind kPendingSecurityMissingError{"PendingSecurityMissingError", Family::Internal,
                                                   "Erreur interne: pas de session en attente"};

inline constexpr Kind kDataError{"DataError", Family::Data, ""};
inline constexpr Kind kNoActiveSessionError{"NoActiveSessionError", Family::Data,
                                            "Pas de session Pronote active"};

inline constexpr Kind kVaultCodeError{"VaultCodeError", Family::Vault, "Code incorrect"};
inline constexpr Kind kVaultRecordError{"VaultRecordError", Family::Vault, ""};

inline constexpr Kind kSecretError{"SecretError", Family::Secret, ""};

// A Pronote answer without a member the mapping needs.
inline constexpr Kind kMalformedAnswerError{"MalformedAnswerError", Family::Malformed, ""};
// A command's input (or data it read) that could not be parsed or was out of
// range: what the bridge dispatcher makes of the standard library's and the
// JSON library's exceptions.
inline constexpr Kind kMalformedDataError{"MalformedDataError", Family::Malformed, ""};
// Outside JSON text that is not JSON, or larger or deeper than the reader takes.
inline constexpr Kind kJsonInputError{"JsonInputError", Family::Malformed, ""};
// Any other failure inside the core.
inline constexpr Kind kInternalError{"InternalError", Family::Internal, ""};

inline constexpr std::array kAllKinds = {
    kPageUnavailableError,
    kSuspendedIPError,
    kBusyPageError,
    kSessionExpiredError,
    kRateLimitedError,
    kAccessDeniedError,
    kServerSideError,
    kUnreachableError,
    kBadCredentialsError,
    kAccountDisabledError,
    kAuthenticateError,
    kSecurityError,
    kSecuritySourceTooLongError,
    kDiscussionMessagesMissingError,
    kDiscussionActionError,
    kTimeoutError,
    kSessionClosedError,
    kNativeSecurityError,
    kPendingSecurityMissingError,
    kDataError,
    kNoActiveSessionError,
    kVaultCodeError,
    kVaultRecordError,
    kSecretError,
    kMalformedAnswerError,
    kMalformedDataError,
    kJsonInputError,
    kInternalError,
};

std::string_view familyName(Family family);

// [{name, family, message?}] in list order; message only where it is fixed.
Json catalogue();

}  // namespace ardelle::errors
