#pragma once
// The live Pronote sessions, one per signed-in profile (or "__default__" for a
// sign-in no profile has adopted yet), with the active one every data request
// starts from. A documented process-wide singleton; thread-safe.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/common/json.hpp"
#include "core/pronote/session.hpp"

namespace ardelle::pronote {

struct SessionEntry {
  SessionPtr session;
  std::string userName;
  std::string establishment;
  // Unique to this registration, never reused: what the data service keys the
  // account's caches by. Adoption under a profile id keeps it; a new
  // registration, even of the same session, gets a new one.
  std::uint64_t id = 0;
};

// "Pas de session Pronote active", "Pas de session pour le profil <id>".
class RegistryError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class SessionRegistry {
 public:
  static constexpr const char* kDefaultKey = "__default__";

  static SessionRegistry& instance();

  // Replaces any entry under the key (closing the replaced session, see
  // closeSession) with a new entry id, so caches start empty. Becomes active when nothing is, or
  // when a profile id is given.
  void registerSession(SessionPtr session, std::optional<std::string> userName = std::nullopt,
                       const std::optional<std::string>& establishment = std::nullopt,
                       const std::optional<std::string>& profileId = std::nullopt);
  void adoptDefaultSession(const std::string& profileId);
  void activateSession(const std::string& profileId);
  [[nodiscard]] SessionPtr getActiveSession() const;
  [[nodiscard]] std::optional<SessionEntry> activeEntry() const;
  [[nodiscard]] std::optional<std::string> activeKey() const;
  [[nodiscard]] bool hasSession(const std::optional<std::string>& profileId = std::nullopt) const;
  [[nodiscard]] bool hasAnySession() const;
  [[nodiscard]] std::vector<std::string> keys() const;
  // Closes the entry's session and drops it; the first remaining entry
  // becomes active if it was.
  void removeSession(const std::string& profileId);
  void clearSessions();
  [[nodiscard]] bool hasEntry(std::uint64_t entryId) const;

  // Tells `listener` the id of every entry that leaves the registry (removed,
  // cleared, or replaced by a new registration), after the registry's lock is
  // released. Returns the subscription to pass to removeEntryGoneListener.
  using EntryGoneListener = std::function<void(std::uint64_t entryId)>;
  std::uint64_t addEntryGoneListener(EntryGoneListener listener);
  void removeEntryGoneListener(std::uint64_t subscription);

 private:
  void entriesGone(const std::vector<std::uint64_t>& ids) const;

  mutable std::mutex mutex_;
  std::vector<std::pair<std::string, SessionEntry>> entries_;  // insertion order
  std::optional<std::string> active_;
  std::uint64_t nextEntryId_ = 1;

  mutable std::mutex listenersMutex_;  // guards the two members below
  std::vector<std::pair<std::uint64_t, EntryGoneListener>> listeners_;
  std::uint64_t nextSubscription_ = 1;

  std::vector<std::pair<std::string, SessionEntry>>::iterator find(const std::string& key);
  [[nodiscard]] const SessionEntry* findActive() const;
};

}  // namespace ardelle::pronote
