#include "core/data/session_caches.hpp"

namespace ardelle::data {

SessionCacheStore::SessionCacheStore(pronote::SessionRegistry& registry) : registry_(registry) {}

std::shared_ptr<SessionCacheStore> SessionCacheStore::create(pronote::SessionRegistry& registry) {
  std::shared_ptr<SessionCacheStore> store(new SessionCacheStore(registry));
  // The registry may report a departure while the store is being destroyed.
  std::weak_ptr<SessionCacheStore> weak = store;
  store->subscription_ = registry.addEntryGoneListener([weak](std::uint64_t entryId) {
    if (auto s = weak.lock()) {
      s->drop(entryId);
    }
  });
  return store;
}

SessionCacheStore::~SessionCacheStore() { registry_.removeEntryGoneListener(subscription_); }

std::shared_ptr<SessionCaches> SessionCacheStore::forEntry(std::uint64_t entryId) {
  std::shared_ptr<SessionCaches> caches;
  bool created = false;
  {
    std::lock_guard lock(mutex_);
    auto& slot = caches_[entryId];
    if (!slot) {
      slot = std::make_shared<SessionCaches>();
      created = true;
    }
    caches = slot;
  }
  // The entry may have left between the caller reading it and this point, its
  // departure reported before the caches existed: then they are not kept.
  if (created && !registry_.hasEntry(entryId)) {
    drop(entryId);
  }
  return caches;
}

std::size_t SessionCacheStore::size() const {
  std::lock_guard lock(mutex_);
  return caches_.size();
}

void SessionCacheStore::drop(std::uint64_t entryId) {
  std::shared_ptr<SessionCaches> gone;  // released outside the lock
  std::lock_guard lock(mutex_);
  auto it = caches_.find(entryId);
  if (it != caches_.end()) {
    gone = std::move(it->second);
    caches_.erase(it);
  }
}

}  // namespace ardelle::data
