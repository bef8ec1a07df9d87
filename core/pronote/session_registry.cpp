#include "core/pronote/session_registry.hpp"

#include <algorithm>

namespace ardelle::pronote {
namespace {

// A session that leaves the registry leaves service: whoever still holds it
// (a request waiting in its queue, a keep-alive tick) fails at once instead of
// waiting on a server that may never answer. Done after the registry lock is
// released all the same.
void closeSessions(const std::vector<SessionPtr>& sessions) {
  for (const auto& s : sessions) {
    if (s) {
      closeSession(*s);
    }
  }
}

}  // namespace

SessionRegistry& SessionRegistry::instance() {
  static SessionRegistry registry;
  return registry;
}

std::vector<std::pair<std::string, SessionEntry>>::iterator SessionRegistry::find(
    const std::string& key) {
  return std::find_if(entries_.begin(), entries_.end(),
                      [&](const auto& e) { return e.first == key; });
}

const SessionEntry* SessionRegistry::findActive() const {
  if (!active_) {
    return nullptr;
  }
  for (const auto& e : entries_) {
    if (e.first == *active_) {
      return &e.second;
    }
  }
  return nullptr;
}

void SessionRegistry::registerSession(SessionPtr session, std::optional<std::string> userName,
                                      const std::optional<std::string>& establishment,
                                      const std::optional<std::string>& profileId) {
  SessionEntry entry;
  entry.userName =
      userName ? *userName : (session && session->user ? session->user->name : std::string());
  entry.establishment = establishment.value_or("");
  entry.session = std::move(session);
  entry.discussionCache = std::make_shared<DiscussionCache>();
  entry.gradeCache = std::make_shared<GradeCache>();
  const std::string key = profileId.value_or(kDefaultKey);
  std::vector<SessionPtr> replaced;
  {
    std::lock_guard lock(mutex_);
    auto it = find(key);
    if (it != entries_.end()) {
      if (it->second.session != entry.session) {
        replaced.push_back(it->second.session);
      }
      it->second = std::move(entry);
    } else {
      entries_.emplace_back(key, std::move(entry));
    }
    if (!findActive() || profileId) {
      active_ = key;
    }
  }
  closeSessions(replaced);
}

void SessionRegistry::adoptDefaultSession(const std::string& profileId) {
  std::vector<SessionPtr> replaced;
  {
    std::lock_guard lock(mutex_);
    auto def = find(kDefaultKey);
    if (def == entries_.end() || profileId == kDefaultKey) {
      return;
    }
    SessionEntry entry = std::move(def->second);
    entries_.erase(def);
    auto it = find(profileId);
    if (it != entries_.end()) {
      if (it->second.session != entry.session) {
        replaced.push_back(it->second.session);
      }
      it->second = std::move(entry);
    } else {
      entries_.emplace_back(profileId, std::move(entry));
    }
    if (active_ == kDefaultKey) {
      active_ = profileId;
    }
  }
  closeSessions(replaced);
}

void SessionRegistry::activateSession(const std::string& profileId) {
  std::lock_guard lock(mutex_);
  if (find(profileId) == entries_.end()) {
    throw RegistryError("Pas de session pour le profil " + profileId);
  }
  active_ = profileId;
}

SessionPtr SessionRegistry::getActiveSession() const {
  std::lock_guard lock(mutex_);
  const SessionEntry* e = findActive();
  if (!e) {
    throw RegistryError("Pas de session Pronote active");
  }
  return e->session;
}

std::optional<SessionEntry> SessionRegistry::activeEntry() const {
  std::lock_guard lock(mutex_);
  const SessionEntry* e = findActive();
  return e ? std::optional<SessionEntry>(*e) : std::nullopt;
}

std::optional<std::string> SessionRegistry::activeKey() const {
  std::lock_guard lock(mutex_);
  return findActive() ? active_ : std::nullopt;
}

bool SessionRegistry::hasSession(const std::optional<std::string>& profileId) const {
  std::lock_guard lock(mutex_);
  if (!profileId) {
    return findActive() != nullptr;
  }
  return std::any_of(entries_.begin(), entries_.end(),
                     [&](const auto& e) { return e.first == *profileId; });
}

bool SessionRegistry::hasAnySession() const {
  std::lock_guard lock(mutex_);
  return !entries_.empty();
}

std::vector<std::string> SessionRegistry::keys() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const auto& e : entries_) {
    out.push_back(e.first);
  }
  return out;
}

void SessionRegistry::removeSession(const std::string& profileId) {
  std::vector<SessionPtr> removed;
  {
    std::lock_guard lock(mutex_);
    auto it = find(profileId);
    if (it == entries_.end()) {
      return;
    }
    removed.push_back(it->second.session);
    entries_.erase(it);
    if (active_ == profileId) {
      active_ =
          entries_.empty() ? std::nullopt : std::optional<std::string>(entries_.front().first);
    }
  }
  closeSessions(removed);
}

void SessionRegistry::clearSessions() {
  std::vector<SessionPtr> removed;
  {
    std::lock_guard lock(mutex_);
    for (auto& e : entries_) {
      removed.push_back(e.second.session);
    }
    entries_.clear();
    active_.reset();
  }
  closeSessions(removed);
}

std::shared_ptr<DiscussionCache> SessionRegistry::getDiscussionCache() const {
  std::lock_guard lock(mutex_);
  const SessionEntry* e = findActive();
  return e ? e->discussionCache : std::make_shared<DiscussionCache>();
}

std::shared_ptr<GradeCache> SessionRegistry::getGradeCache() const {
  std::lock_guard lock(mutex_);
  const SessionEntry* e = findActive();
  return e ? e->gradeCache : std::make_shared<GradeCache>();
}

}  // namespace ardelle::pronote
