#pragma once
// The sign-in operations the rest of the program calls: each makes a new
// session over a new cookie-keeping transport, signs in as a teacher, starts
// the keep-alive and registers the session. A security step leaves the
// half-signed-in session waiting here under its own id until that attempt
// completes or abandons it, 15 minutes pass, or the teacher signs out. Other
// sign-ins, running at the same time or later, leave it alone.
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/common/errors.hpp"
#include "core/pronote/errors.hpp"
#include "core/pronote/presence.hpp"
#include "core/pronote/session.hpp"
#include "core/pronote/session_registry.hpp"

namespace ardelle::pronote {

struct RefreshInfo {
  std::string token;
  std::string username;
  std::string deviceUUID;
  std::string navigatorIdentifier;
};

struct NativeUser {
  std::string name;
  std::string establishment;  // always empty here
};

struct NativeLoginResult {
  SessionPtr session;
  NativeUser user;
  std::optional<RefreshInfo> refreshInfo;
};
// The result as the page receives it: {url, user, refreshInfo?}; the session
// itself stays in the registry.
Json toJson(const NativeLoginResult& result);

struct PendingSecurity {
  std::string id;
  SessionPtr session;
  SecurityHandle securityModal;
  std::string deviceUUID;
  bool isNewDevice = false;
  std::chrono::system_clock::time_point created;
};

class NativeSecurityError : public KindedError {
 public:
  static constexpr const char* kMessage = errors::kNativeSecurityError.message.data();
  explicit NativeSecurityError(std::shared_ptr<PendingSecurity> pendingSecurity);
  // {kind, message, pending: {id, shouldEnterPIN, isNewDevice, deviceUUID}}
  [[nodiscard]] Json rejection() const override;
  std::shared_ptr<PendingSecurity> pending;
};

// No waiting security step under that id (completed, abandoned or expired).
class PendingSecurityMissingError : public KindedError {
 public:
  PendingSecurityMissingError() : KindedError(errors::kPendingSecurityMissingError) {}
};

struct NativeAuthOptions {
  std::function<FetcherPtr()> makeTransport;  // default: a new cookie-keeping transport
  std::shared_ptr<const Clock> clock;         // default: the system clock
  std::shared_ptr<RandomSource> random;       // default: OpenSSL
  std::chrono::milliseconds presenceInterval = kPresenceInterval;
  std::chrono::minutes pendingLifetime{15};
  SessionRegistry* registry = nullptr;  // default: the program's registry
};

class NativeAuth {
 public:
  explicit NativeAuth(NativeAuthOptions options = {});

  // The program's instance, used by the bridge commands.
  static NativeAuth& instance();

  NativeLoginResult nativeLoginCredentials(const std::string& url, const std::string& username,
                                           const std::string& password,
                                           const std::optional<std::string>& deviceUUID);
  NativeLoginResult nativeLoginWithCAS(const std::string& url, const std::string& page,
                                       const std::string& deviceUUID, bool knownDevice,
                                       const std::optional<std::string>& navigatorIdentifier);
  NativeLoginResult nativeLoginWithCASTicket(const std::string& url, const std::string& ticket,
                                             const std::string& deviceUUID, bool knownDevice,
                                             const std::optional<std::string>& navigatorIdentifier);
  NativeLoginResult nativeReconnectToken(const std::string& url, const std::string& username,
                                         const std::string& token, const std::string& deviceUUID,
                                         const std::string& profileId);
  // Finishes the waiting security step; on failure it stays waiting so the
  // teacher can try again.
  NativeLoginResult nativeCompleteSecurity(const std::string& pendingId,
                                           const std::optional<std::string>& pin);
  // Drops the waiting security step of an attempt that gives up; unknown ids
  // are ignored.
  void abandonSecurity(const std::string& pendingId);
  // Stops every session and drops every waiting security step.
  void nativeLogout();

  [[nodiscard]] bool hasPending(const std::string& pendingId) const;
  [[nodiscard]] SessionRegistry& registry() const { return *registry_; }

 private:
  SessionPtr newSession() const;
  NativeLoginResult finish(const SessionPtr& session, NativeLoginResult result,
                           const std::optional<std::string>& profileId);
  [[noreturn]] void raisePending(const SessionPtr& session, SecurityHandle handle,
                                 const std::string& deviceUUID, bool isNewDevice);
  void dropExpiredLocked();

  NativeAuthOptions options_;
  SessionRegistry* registry_;
  mutable std::mutex pendingMutex_;
  std::map<std::string, std::shared_ptr<PendingSecurity>> pending_;
};

}  // namespace ardelle::pronote
