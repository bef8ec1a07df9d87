/*
 * Keeps the sessions in an insertion-ordered list searched from the front, and names the active
 * one by its key. Methods that drop or replace entries work in two stages: under mutex_ they edit
 * the list and note the sessions and entry ids that leave, and once it is released they close
 * those sessions and then notify the listeners. Lookups take the same lock and hand out copies.
 * The listener list has a lock of its own.
 */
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

// Call with mutex_ held, since the lock is not recursive and is not taken here; the iterator is
// good only until entries_ next changes.
std::vector<std::pair<std::string, SessionEntry>>::iterator SessionRegistry::find(
    const std::string& key) {
  return std::find_if(entries_.begin(), entries_.end(),
                      [&](const auto& e) { return e.first == key; });
}

// Also needs mutex_ held. Null means that no key is set or that the key has no entry.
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
  // A given name wins, even an empty one, then the signed-in user's name, then an empty string.
  // Read before the session is moved into the entry below.
  entry.userName =
      userName ? *userName : (session && session->user ? session->user->name : std::string());
  entry.establishment = establishment.value_or("");
  entry.session = std::move(session);
  const std::string key = profileId.value_or(kDefaultKey);
  std::vector<SessionPtr> replaced;
  std::vector<std::uint64_t> gone;
  {
    std::lock_guard lock(mutex_);
    entry.id = nextEntryId_++;
    auto it = find(key);
    if (it != entries_.end()) {
      // Registering the same session again must not close it, yet its old entry still leaves: a
      // session held as entry 1 under p1 becomes entry 2, stays open, and listeners hear of 1.
      if (it->second.session != entry.session) {
        replaced.push_back(it->second.session);
      }
      gone.push_back(it->second.id);
      it->second = std::move(entry);
    } else {
      entries_.emplace_back(key, std::move(entry));
    }
    // With pa active, a sign-in without a profile is stored under the default key and pa stays
    // active, while one for pb makes pb active.
    if (!findActive() || profileId) {
      active_ = key;
    }
  }
  closeSessions(replaced);
  entriesGone(gone);
}

void SessionRegistry::adoptDefaultSession(const std::string& profileId) {
  std::vector<SessionPtr> replaced;
  std::vector<std::uint64_t> gone;
  {
    std::lock_guard lock(mutex_);
    auto def = find(kDefaultKey);
    if (def == entries_.end() || profileId == kDefaultKey) {
      return;
    }
    SessionEntry entry = std::move(def->second);
    // Erasing shifts the entries behind, so profileId is looked up only afterwards; an iterator
    // found earlier could be invalid.
    entries_.erase(def);
    auto it = find(profileId);
    if (it != entries_.end()) {
      if (it->second.session != entry.session) {
        replaced.push_back(it->second.session);
      }
      gone.push_back(it->second.id);
      it->second = std::move(entry);
    } else {
      entries_.emplace_back(profileId, std::move(entry));
    }
    // The active place follows the entry only if the default one held it; if profileId was already
    // active, its key now leads to the adopted session.
    if (active_ == kDefaultKey) {
      active_ = profileId;
    }
  }
  closeSessions(replaced);
  entriesGone(gone);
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
  // Shared ownership keeps the object valid if the entry is removed meanwhile, though the session
  // is then closed.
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
  std::vector<std::uint64_t> gone;
  {
    std::lock_guard lock(mutex_);
    auto it = find(profileId);
    if (it == entries_.end()) {
      return;
    }
    removed.push_back(it->second.session);
    gone.push_back(it->second.id);
    entries_.erase(it);
    // Runs after the erase, so front() cannot be the entry just removed.
    if (active_ == profileId) {
      active_ =
          entries_.empty() ? std::nullopt : std::optional<std::string>(entries_.front().first);
    }
  }
  closeSessions(removed);
  entriesGone(gone);
}

void SessionRegistry::clearSessions() {
  std::vector<SessionPtr> removed;
  std::vector<std::uint64_t> gone;
  {
    std::lock_guard lock(mutex_);
    for (auto& e : entries_) {
      removed.push_back(e.second.session);
      gone.push_back(e.second.id);
    }
    entries_.clear();
    active_.reset();
  }
  closeSessions(removed);
  entriesGone(gone);
}

bool SessionRegistry::hasEntry(std::uint64_t entryId) const {
  std::lock_guard lock(mutex_);
  return std::any_of(entries_.begin(), entries_.end(),
                     [&](const auto& e) { return e.second.id == entryId; });
}

std::uint64_t SessionRegistry::addEntryGoneListener(EntryGoneListener listener) {
  std::lock_guard lock(listenersMutex_);
  const std::uint64_t subscription = nextSubscription_++;
  listeners_.emplace_back(subscription, std::move(listener));
  return subscription;
}

void SessionRegistry::removeEntryGoneListener(std::uint64_t subscription) {
  std::lock_guard lock(listenersMutex_);
  std::erase_if(listeners_, [&](const auto& l) { return l.first == subscription; });
}

void SessionRegistry::entriesGone(const std::vector<std::uint64_t>& ids) const {
  if (ids.empty()) {
    return;
  }
  // Listeners are called from a copy with no registry lock held, so one may call back into the
  // registry, even to unsubscribe, without deadlock. A round already copied can still reach a
  // listener after its removal.
  std::vector<EntryGoneListener> listeners;
  {
    std::lock_guard lock(listenersMutex_);
    for (const auto& l : listeners_) {
      listeners.push_back(l.second);
    }
  }
  for (const auto& listener : listeners) {
    for (const auto id : ids) {
      listener(id);
    }
  }
}

}  // namespace ardelle::pronote
