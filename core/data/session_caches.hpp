#pragma once
// What the data service remembers per signed-in account: the gradebook lookups,
// the discussion list and the roll calls known done. The data service is their
// one owner; they are kept per registry entry id and go when the registry
// reports that entry gone (removed, cleared or replaced), so a new sign-in
// always starts empty.
//
// Locking: each cache has its own mutex. It is taken only inside the data
// service (and, for the discussion cache, by the discussion requests the data
// service hands it to), for the time of a read or a write: never across a
// Pronote request, never together with another cache's.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "core/common/json.hpp"
#include "core/pronote/session_registry.hpp"
#include "core/teacher/discussions.hpp"

namespace ardelle::data {

// References are {N, G, L} records.
struct GradeCache {
  std::mutex mutex;
  Json classes = Json::array();    // the teacher's classes; empty: still to be found
  Json services = Json::object();  // class N → its services
  Json students = Json::object();  // class N → its students
};

// Roll calls known to be done ("course|day" keys): a lesson found done is not
// asked about again. Only a done state is kept, as a roll call still to take
// may be taken elsewhere at any time; undoing one here removes its key.
struct RollCallCache {
  std::mutex mutex;
  std::set<std::string> done;
};

struct SessionCaches {
  GradeCache grades;
  teacher::DiscussionCache discussions;
  RollCallCache rollCalls;
};

class SessionCacheStore {
 public:
  // Listens to `registry`, which must outlive the store.
  static std::shared_ptr<SessionCacheStore> create(pronote::SessionRegistry& registry);
  ~SessionCacheStore();
  SessionCacheStore(const SessionCacheStore&) = delete;
  SessionCacheStore& operator=(const SessionCacheStore&) = delete;

  // The caches of registry entry `entryId`, empty on first use. For an entry
  // that has already left, caches that are not kept.
  std::shared_ptr<SessionCaches> forEntry(std::uint64_t entryId);
  // How many entries have caches.
  [[nodiscard]] std::size_t size() const;

 private:
  explicit SessionCacheStore(pronote::SessionRegistry& registry);
  void drop(std::uint64_t entryId);

  pronote::SessionRegistry& registry_;
  std::uint64_t subscription_ = 0;
  mutable std::mutex mutex_;  // guards caches_
  std::map<std::uint64_t, std::shared_ptr<SessionCaches>> caches_;
};

}  // namespace ardelle::data
