#pragma once
// The live Pronote sessions, one per signed-in profile (or "__default__" for a
// sign-in no profile has adopted yet), with the active one every data request
// starts from. A documented process-wide singleton; thread-safe.
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/common/json.hpp"
#include "core/pronote/session.hpp"

namespace ardelle::pronote {

// The discussion list last read for an account. Lock `mutex` around reads and
// writes of the members; more members may be added as the data service needs.
struct DiscussionCache {
  std::mutex mutex;
  Json list = Json::array();  // the page's `_`
};

// Gradebook lookups kept per account.
struct GradeCache {
  std::mutex mutex;
  Json classes = Json::array();
  Json services = Json::object();  // keyed by class id
  Json students = Json::object();  // keyed by class or service id
};

struct SessionEntry {
  SessionPtr session;
  std::string userName;
  std::string establishment;
  std::shared_ptr<DiscussionCache> discussionCache;
  std::shared_ptr<GradeCache> gradeCache;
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
  // closeSession) with fresh empty caches. Becomes active when nothing is, or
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
  // The active entry's caches; a fresh one that is not kept when none is active.
  [[nodiscard]] std::shared_ptr<DiscussionCache> getDiscussionCache() const;
  [[nodiscard]] std::shared_ptr<GradeCache> getGradeCache() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::pair<std::string, SessionEntry>> entries_;  // insertion order
  std::optional<std::string> active_;

  std::vector<std::pair<std::string, SessionEntry>>::iterator find(const std::string& key);
  [[nodiscard]] const SessionEntry* findActive() const;
};

}  // namespace ardelle::pronote
