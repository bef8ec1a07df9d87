#pragma once
// One Pronote connection: where it is, the server's session number and keys,
// the protocol switches, the instance parameters and the signed-in user, with
// its own request queue, cookie-keeping transport and keep-alive timer.
#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/common/json.hpp"
#include "core/pronote/environment.hpp"
#include "core/pronote/fetcher.hpp"
#include "core/pronote/request_queue.hpp"

namespace ardelle::pronote {

enum class AccountKind : int { Student = 6, Parent = 7, Teacher = 8 };

struct ServerVersion {
  int year = 0;
  int major = 0;
  int minor = 0;

  [[nodiscard]] bool atLeast(int y, int ma, int mi) const {
    return year > y || (year == y && (major > ma || (major == ma && minor >= mi)));
  }
  [[nodiscard]] std::string text() const;  // "2024.3.9"
  bool operator==(const ServerVersion&) const = default;
};

// What the session page's start record told us, plus the channel's keys.
struct SessionInformation {
  std::string url;  // instance base address, no final slash
  std::int64_t id = 0;
  int accountKind = static_cast<int>(AccountKind::Teacher);
  std::string rsaModulus;   // hexadecimal
  std::string rsaExponent;  // hexadecimal
  bool rsaFromConstants = false;
  std::array<std::uint8_t, 16> aesIV{};  // drawn once per session; never changes
  std::string aesKey;                    // raw bytes; empty until signed in
  bool skipEncryption = false;
  bool skipCompression = false;
  bool http = false;
  std::int64_t order = 0;  // request counter; only touched inside the queue
  // A request timed out: the server may or may not have counted it, so no
  // later order number can match; only touched inside the queue.
  bool outOfStep = false;
  std::optional<std::string> tokenNumber;  // login name after a CAS sign-in
  std::optional<std::string> tokenKey;     // secret after a CAS sign-in

  // The session IV as a byte string.
  [[nodiscard]] std::string ivBytes() const {
    return {reinterpret_cast<const char*>(aesIV.data()), aesIV.size()};
  }
};

struct Period {
  std::string id;
  int kind = 0;
  std::string name;
  LocalTime startDate{};
  LocalTime endDate{};
};

// The instance record after the channel opening (before it, only version).
struct InstanceParameters {
  ServerVersion version;
  LocalTime firstMonday{};
  std::vector<Period> periods;
  std::vector<std::string> endings;  // "9h55": end of each block of the day
  int blocksPerDay = 0;
  std::string navigatorIdentifier;
};

struct UserResource {
  std::string id;
  int kind = 0;
  std::string name;
  Json raw;  // the resource as the server sent it (entity reference and more)
};

struct PronoteUser {
  std::string id;
  int kind = 0;
  std::string name;
  std::vector<UserResource> resources;
  struct Authorizations {
    bool hasAdvancedDiscussionEditor = false;
  } authorizations;
  Json raw;  // the ParametresUtilisateur data, for requests that need more
};

class PresenceTimer;  // keep-alive; core/pronote/presence.hpp

struct PronoteSession {
  PronoteSession(FetcherPtr fetcher, std::shared_ptr<const Clock> clock,
                 std::shared_ptr<RandomSource> random);
  ~PronoteSession();
  PronoteSession(const PronoteSession&) = delete;
  PronoteSession& operator=(const PronoteSession&) = delete;

  std::optional<SessionInformation> information;
  std::optional<InstanceParameters> instance;
  std::optional<PronoteUser> user;
  std::optional<UserResource> userResource;
  RequestQueue queue;
  FetcherPtr fetcher;
  std::shared_ptr<const Clock> clock;
  std::shared_ptr<RandomSource> random;
  // Guards `presence`: sign-in, registry and logout may stop it from
  // different threads.
  std::mutex presenceMutex;
  // Last, so that it stops before the rest of the session goes away.
  std::unique_ptr<PresenceTimer> presence;
};

using SessionPtr = std::shared_ptr<PronoteSession>;

// A new empty session around the given transport (the program always gives a
// new cookie-keeping transport). Clock and random source default to the
// system's.
SessionPtr createSessionHandle(FetcherPtr fetcher, std::shared_ptr<const Clock> clock = nullptr,
                               std::shared_ptr<RandomSource> random = nullptr);

// Takes a session out of service without waiting on the network: its
// exchanges in flight and every later request fail at once with
// SessionClosedError, and its keep-alive stops. Never throws.
void closeSession(PronoteSession& session) noexcept;

}  // namespace ardelle::pronote
