/*
 * Keeps JSON maps in memory and writes each back to its own file. A change bumps the map's
 * generation, then calls the registry's callback, which sets a deadline 100 ms ahead; the timer
 * thread saves once it passes, unless an explicit save or flushAll comes first. A save copies the
 * map as text under the map's lock but writes it without that lock, and the generation tells
 * whether later changes are still unsaved. No save runs under timerMutex_, since changes need it
 * to schedule.
 */
#include "core/store/store.hpp"

#include <cstdio>
#include <ctime>

#include "core/common/json_parse.hpp"
#include "core/common/log.hpp"
#include "core/store/atomic_file.hpp"

namespace ardelle::store {
namespace fs = std::filesystem;

namespace {

// Gives a stamp such as 20260101T000000Z, 16 characters. gmtime_r fills a local tm, as different
// stores may be saved on different threads at once.
std::string utcStamp() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&now, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y%m%dT%H%M%SZ", &tm);
  return buf;
}

}  // namespace

// ---------------------------------------------------------------- Store

Store::Store(fs::path file) : file_(std::move(file)) {
  std::lock_guard lock(mutex_);
  readFileLocked();
}

// Expects mutex_ to be held. Starting from an empty map and a cleared flag makes the early returns
// leave an empty map, and lets a reload forget damage that has since been repaired.
void Store::readFileLocked() {
  map_ = Json::object();
  damagedOnDisk_ = false;
  std::optional<std::string> text;
  try {
    text = readWholeFile(file_);
  } catch (const StoreError& e) {
    log::warn(std::string("[store] unreadable, starting empty: ") + e.what());
    damagedOnDisk_ = true;
    return;
  }
  if (!text) {
    return;
  }
  Json j;
  try {
    j = parseJsonLimited(*text);
  } catch (const JsonInputError& e) {
    log::warn("[store] " + file_.string() + " is damaged (" + e.what() + "); starting empty");
    damagedOnDisk_ = true;
    return;
  }
  if (!j.is_object()) {
    log::warn("[store] " + file_.string() + " does not hold a JSON object; starting empty");
    damagedOnDisk_ = true;
    return;
  }
  map_ = std::move(j);
}

void Store::onChange(std::function<void()> callback) {
  std::lock_guard lock(mutex_);
  onChange_ = std::move(callback);
}

// The callback is copied and then run without the lock, so it may call back into this store;
// mutex_ is not recursive.
void Store::changed() {
  std::function<void()> cb;
  {
    std::lock_guard lock(mutex_);
    cb = onChange_;
  }
  if (cb) {
    cb();
  }
}

std::optional<Json> Store::get(const std::string& key) const {
  std::lock_guard lock(mutex_);
  auto it = map_.find(key);
  if (it == map_.end()) {
    return std::nullopt;
  }
  return *it;
}

void Store::set(const std::string& key, Json value) {
  {
    std::lock_guard lock(mutex_);
    map_[key] = std::move(value);
    ++generation_;
  }
  changed();
}

bool Store::erase(const std::string& key) {
  {
    std::lock_guard lock(mutex_);
    if (map_.erase(key) == 0) {
      return false;
    }
    ++generation_;
  }
  changed();
  return true;
}

bool Store::has(const std::string& key) const {
  std::lock_guard lock(mutex_);
  return map_.contains(key);
}

Json Store::keys() const {
  std::lock_guard lock(mutex_);
  Json out = Json::array();
  for (const auto& [k, v] : map_.items()) {
    out.push_back(k);
  }
  return out;
}

Json Store::values() const {
  std::lock_guard lock(mutex_);
  Json out = Json::array();
  for (const auto& v : map_) {
    out.push_back(v);
  }
  return out;
}

Json Store::entries() const {
  std::lock_guard lock(mutex_);
  Json out = Json::array();
  for (const auto& [k, v] : map_.items()) {
    out.push_back(Json::array({k, v}));
  }
  return out;
}

std::size_t Store::length() const {
  std::lock_guard lock(mutex_);
  return map_.size();
}

void Store::clear() {
  {
    std::lock_guard lock(mutex_);
    map_ = Json::object();
    ++generation_;
  }
  changed();
}

void Store::reload() {
  std::lock_guard lock(mutex_);
  readFileLocked();
  // The new generation is marked saved at once, so the reloaded map does not count as changed. A
  // save begun earlier carries a lower number and cannot set savedGeneration_ back.
  ++generation_;
  savedGeneration_ = generation_;
}

bool Store::hasUnsavedChanges() const {
  std::lock_guard lock(mutex_);
  return generation_ != savedGeneration_;
}

void Store::keepDamagedFileAside() {
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(file_, ec))) {
    return;
  }
  const std::string base = file_.string() + ".damaged-" + utcStamp();
  std::string aside = base;
  // Stamps have one-second steps, so another damaged file within the same second gets "-2", then
  // "-3", instead of replacing the first.
  for (int n = 2; fs::exists(fs::symlink_status(aside, ec)); ++n) {
    aside = base + "-" + std::to_string(n);
  }
  if (std::rename(file_.c_str(), aside.c_str()) != 0) {
    throw StoreError("store: cannot move the damaged " + file_.string() + " aside; not saving");
  }
  log::warn("[store] damaged " + file_.string() + " kept as " + aside);
}

void Store::save() {
  std::lock_guard saving(saveMutex_);
  std::string text;
  std::uint64_t generation = 0;
  bool damaged = false;
  {
    // Text, generation and flag are taken together, so they describe one state of the map; the
    // disk work below does not hold up get or set.
    std::lock_guard lock(mutex_);
    try {
      text = map_.dump(2) + "\n";
    } catch (const Json::exception& e) {
      throw StoreError("store: cannot write " + file_.string() + ": " + e.what());
    }
    generation = generation_;
    damaged = damagedOnDisk_;
  }
  // Must come before the write, which renames over file_. If the move fails it throws, nothing is
  // written, and the flag stays set for the next attempt.
  if (damaged) {
    keepDamagedFileAside();
  }
  {
    std::lock_guard lock(mutex_);
    damagedOnDisk_ = false;
  }
  writeFileAtomically(file_, text, 0600);
  std::lock_guard lock(mutex_);
  // With 5 in the snapshot and a set during the write, generation_ is 6 and savedGeneration_
  // becomes 5, so the map still counts as unsaved. A reload may have moved savedGeneration_ past 5
  // meanwhile, hence the comparison.
  if (generation > savedGeneration_) {
    savedGeneration_ = generation;
  }
}

// ---------------------------------------------------------------- StoreRegistry

StoreRegistry& StoreRegistry::instance() {
  static StoreRegistry registry;
  return registry;
}

StoreRegistry::StoreRegistry() {
  // The log facade is itself a function-local static; touching it first makes
  // it outlive this registry, whose destructor may still log a failed save.
  (void)log::enabled(log::Level::Warn);
}

// The flag is set under the lock so the timer cannot miss it between its check and its wait. The
// lock is released before the join because the loop needs it to finish; the flush comes last, when
// no timer save can run.
StoreRegistry::~StoreRegistry() {
  {
    std::lock_guard lock(timerMutex_);
    stopping_ = true;
  }
  timerWake_.notify_all();
  if (timer_.joinable()) {
    timer_.join();
  }
  flushAll();
}

std::uint32_t StoreRegistry::load(const std::string& name) {
  const fs::path file = storeFileIn(dataDirectory(), name);
  std::lock_guard lock(mutex_);
  auto& slot = stores_[file];
  if (!slot) {
    auto s = std::make_shared<Store>(file);
    // The callback lives inside the store, so a shared_ptr in it would form a cycle that keeps the
    // store alive.
    std::weak_ptr<Store> weak = s;
    s->onChange([this, weak] {
      if (auto locked = weak.lock()) {
        schedule(locked);
      }
    });
    slot = std::move(s);
  }
  handles_.push_back(slot);
  return static_cast<std::uint32_t>(handles_.size());
}

std::shared_ptr<Store> StoreRegistry::store(std::uint32_t handle) const {
  std::lock_guard lock(mutex_);
  if (handle == 0 || handle > handles_.size()) {
    throw StoreError("store: unknown handle " + std::to_string(handle));
  }
  return handles_[handle - 1];
}

void StoreRegistry::save(std::uint32_t handle) {
  auto s = store(handle);
  // Dropped before the write: a change made during it schedules a new entry, which dropping
  // afterwards would lose.
  unschedule(s.get());
  s->save();
}

std::vector<std::string> StoreRegistry::flushAll() {
  std::vector<std::shared_ptr<Store>> all;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [path, s] : stores_) {
      all.push_back(s);
    }
  }
  std::vector<std::string> errors;
  for (const auto& s : all) {
    if (!s->hasUnsavedChanges()) {
      continue;
    }
    unschedule(s.get());
    try {
      s->save();
    } catch (const std::exception& e) {
      log::error(std::string("[store] save at exit failed: ") + e.what());
      errors.emplace_back(e.what());
    }
  }
  return errors;
}

void StoreRegistry::unloadAll() {
  flushAll();
  std::lock_guard lock(mutex_);
  for (const auto& [path, s] : stores_) {
    // Someone may still hold the store; without a callback its later changes no longer schedule a
    // save.
    s->onChange(nullptr);
  }
  stores_.clear();
  handles_.clear();
}

void StoreRegistry::schedule(const std::shared_ptr<Store>& s) {
  std::lock_guard lock(timerMutex_);
  if (stopping_) {
    return;  // the exit flush writes it
  }
  // A further change replaces the deadline: changes at 0 and 60 ms lead to one save at about 160
  // ms.
  due_[s.get()] = {s, std::chrono::steady_clock::now() + kAutosaveDelay};
  if (!timer_.joinable()) {
    timer_ = std::thread([this] { timerLoop(); });
  }
  timerWake_.notify_all();
}

void StoreRegistry::unschedule(const Store* s) {
  std::lock_guard lock(timerMutex_);
  due_.erase(s);
}

void StoreRegistry::timerLoop() {
  std::unique_lock lock(timerMutex_);
  while (!stopping_) {
    if (due_.empty()) {
      timerWake_.wait(lock);
      continue;
    }
    auto next = std::chrono::steady_clock::time_point::max();
    for (const auto& [key, entry] : due_) {
      next = std::min(next, entry.second);
    }
    if (std::chrono::steady_clock::now() < next) {
      timerWake_.wait_until(lock, next);
      continue;  // woken early: a change may have moved the deadline
    }
    // Due entries leave the map before the lock is released, so a change made during a save adds a
    // fresh entry that stays.
    std::vector<std::shared_ptr<Store>> ready;
    const auto now = std::chrono::steady_clock::now();
    for (auto it = due_.begin(); it != due_.end();) {
      if (it->second.second <= now) {
        if (auto s = it->second.first.lock()) {
          ready.push_back(std::move(s));
        }
        it = due_.erase(it);
      } else {
        ++it;
      }
    }
    lock.unlock();
    for (const auto& s : ready) {
      try {
        s->save();
      } catch (const std::exception& e) {
        // The map keeps the change; the next save, explicit or at exit, tries again.
        log::warn(std::string("[store] automatic save failed: ") + e.what());
      }
    }
    lock.lock();
  }
}

}  // namespace ardelle::store
