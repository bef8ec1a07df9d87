#pragma once
// The instance's behaviour, apart from HTTP plumbing: account pages, instance
// information, CAS pages and the numbered function channel with its sessions.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "sim/crypto.hpp"
#include "sim/ent_portal.hpp"
#include "sim/faults.hpp"
#include "sim/fixture.hpp"
#include "sim/functions/function_table.hpp"
#include "sim/http_message.hpp"
#include "sim/school.hpp"
#include "sim/server.hpp"
#include "sim/wire.hpp"

namespace pronote_sim {

enum class Stage { PageLoaded, ChannelOpen, Identified, SecurityPending, Authenticated, SignedIn };
enum class SignInWay { Credentials, Token, Cas };

struct SessionState {
  std::mutex mu;
  int id = 0;
  int kind = 8;
  Version version;
  ProtocolNames names;
  Switches switches;
  std::string iv;                              // the client's 16 IV bytes, once the channel is open
  std::string keyMaterial;                     // empty, then the session key
  std::optional<std::string> nextKeyMaterial;  // switched in after the current answer
  long lastOrder = -1;
  Stage stage = Stage::PageLoaded;
  // Read without the session lock when sessions are expired or swept.
  std::atomic<bool> dropped{false};
  std::atomic<std::chrono::steady_clock::time_point> lastSeen;
  // Sign-in in progress
  SignInWay way = SignInWay::Credentials;
  std::string username;  // resolved account, empty when unknown
  std::string challengePlain;
  std::string challengeKeyMaterial;
  std::string deviceUuid;
  bool newDevice = false;
  std::string navigatorId;
  std::string casTokenNumber;  // e/f of a CAS page
  std::string casTokenKey;
};

struct TokenRecord {
  std::string username;
  std::string device;
};

class Instance {
 public:
  explicit Instance(Fixture fixture);

  HttpAnswer handle(const HttpRequest& req, const std::string& origin);

  // Fixture and state, shared with the function handlers.
  Fixture fixture() const;
  void updateFixture(const std::function<void(Fixture&)>& change);
  std::optional<Account> findAccount(const std::string& login, bool caseInsensitive) const;
  FaultBoard& faults() { return faults_; }
  EntPortal& portal() { return portal_; }
  School& school() { return school_; }
  const crypto::RsaKeyPair& rsa() const { return rsa_; }

  std::string issueToken(const std::string& username, const std::string& device);
  std::optional<std::string> tokenFor(const std::string& username, const std::string& device,
                                      bool caseInsensitive) const;
  void revokeToken(const std::string& token);
  void revokeTokens(const std::string& username);
  bool deviceKnown(const Account& account, const std::string& device) const;
  void registerDevice(const std::string& username, const std::string& device,
                      const std::string& name);
  bool deviceNameKnown(const std::string& username, const std::string& name) const;
  std::vector<std::string> registeredDevices(const std::string& username) const;
  std::optional<std::pair<std::string, std::string>> casSession(
      const std::string& tokenNumber) const;

  std::vector<LoggedRequest> requests() const;
  void clearRequests();
  void expireSessions();
  void wake();  // ends slow and stalled answers when the server stops
  void sleepFor(int ms);

 private:
  // The portal's hooks: the account behind ENT credentials; a service ticket.
  std::optional<std::string> casAccount(const std::string& login,
                                        const std::string& password) const;
  std::string issueTicket(const std::string& username);
  HttpAnswer page(const HttpRequest& req, const std::string& origin, const std::string& file);
  HttpAnswer infoMobileApp(const std::string& origin);
  // A numbered request, step by step; each step either lets it go on or
  // ends it with its answer.
  struct FunctionCall;
  HttpAnswer function(const HttpRequest& req);
  std::optional<HttpAnswer> openSession(FunctionCall& call, const std::string& path);
  std::optional<HttpAnswer> checkEnvelope(FunctionCall& call, const std::string& body);
  std::optional<HttpAnswer> applyFault(FunctionCall& call);
  std::optional<HttpAnswer> readPayload(FunctionCall& call);
  std::optional<HttpAnswer> dispatch(FunctionCall& call);
  Json runFunction(FunctionCall& call);
  HttpAnswer encodeAnswer(FunctionCall& call);
  HttpAnswer externalFile(const HttpRequest& req);
  HttpAnswer faultAnswer(const Fault& f, bool isPage);
  HttpAnswer startPage(const std::string& origin, bool casPage, const std::string& username);
  void log(LoggedRequest r);

  mutable std::mutex mu_;
  Fixture fixture_;
  crypto::RsaKeyPair rsa_;
  FunctionTable functions_;
  FaultBoard faults_;
  School school_;
  std::map<int, std::shared_ptr<SessionState>> sessions_;
  std::map<std::string, TokenRecord> tokens_;
  std::map<std::string, std::map<std::string, std::string>> devices_;  // user → device → name
  std::map<std::string, std::pair<std::string, std::chrono::steady_clock::time_point>> tickets_;
  std::map<std::string, std::pair<std::string, std::string>> casSessions_;  // e → (user, f)
  EntPortal portal_;  // after fixture_, mu_ and tickets_, which its hooks use
  std::vector<LoggedRequest> log_;
  std::mutex sleepMu_;
  std::condition_variable sleepCv_;
  bool stopping_ = false;
};

}  // namespace pronote_sim
