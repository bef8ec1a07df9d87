#pragma once
// The host's persistent key-value maps: one JSON object file per path in the
// per-user data directory, one shared in-memory map per file, saved on demand
// and automatically 100 ms after the last change.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/common/json.hpp"
#include "core/store/data_directory.hpp"

namespace ardelle::store {

// One loaded file. Every operation takes the map's lock, so each one is atomic;
// sequences of operations are not.
class Store {
 public:
  // Reads `file`; a missing file gives an empty map, an unreadable or damaged
  // one an empty map too, and that file is moved aside before the first save
  // so that its content is never overwritten.
  explicit Store(std::filesystem::path file);
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  [[nodiscard]] std::optional<Json> get(const std::string& key) const;
  void set(const std::string& key, Json value);
  bool erase(const std::string& key);  // whether the key existed
  [[nodiscard]] bool has(const std::string& key) const;
  [[nodiscard]] Json keys() const;     // array of strings, in map order
  [[nodiscard]] Json values() const;   // array, in map order
  [[nodiscard]] Json entries() const;  // array of [key, value], in map order
  [[nodiscard]] std::size_t length() const;
  void clear();
  // Replaces the map with the file's content; unsaved changes are dropped.
  void reload();
  // Writes the whole map now. Throws StoreError; the map keeps its changes.
  void save();

  [[nodiscard]] bool hasUnsavedChanges() const;
  [[nodiscard]] const std::filesystem::path& file() const { return file_; }

  // Called after every change (outside the lock); the registry schedules the
  // automatic save with it.
  void onChange(std::function<void()> callback);

 private:
  void readFileLocked();
  void changed();
  void keepDamagedFileAside();

  const std::filesystem::path file_;
  mutable std::mutex mutex_;  // guards everything below
  Json map_ = Json::object();
  std::uint64_t generation_ = 0;       // bumped by every change
  std::uint64_t savedGeneration_ = 0;  // generation last written to disk
  bool damagedOnDisk_ = false;         // the file in place could not be read as a map
  std::function<void()> onChange_;
  std::mutex saveMutex_;  // one save at a time, so an older snapshot never lands last
};

// The process-wide registry of loaded stores and page handles (a documented
// singleton: the page loads the same file again for every access and must see
// one shared map). Also runs the single automatic-save timer thread, which is
// stopped and joined, and every unsaved change written, when the process exits.
class StoreRegistry {
 public:
  static StoreRegistry& instance();

  StoreRegistry(const StoreRegistry&) = delete;
  StoreRegistry& operator=(const StoreRegistry&) = delete;
  ~StoreRegistry();

  // Opens `name` (relative to the data directory) and returns a new handle on
  // its shared map; the file is read only by the first load of that path.
  std::uint32_t load(const std::string& name);
  // The store behind a handle; StoreError for a handle never given out.
  [[nodiscard]] std::shared_ptr<Store> store(std::uint32_t handle) const;
  // Writes the store now and drops its pending automatic save.
  void save(std::uint32_t handle);

  // Writes every store with unsaved changes; returns the error texts.
  std::vector<std::string> flushAll();
  // Writes what is pending, then forgets every map and handle, as a restart of
  // the program would: the next load reads the file again.
  void unloadAll();

  static constexpr std::chrono::milliseconds kAutosaveDelay{100};

 private:
  StoreRegistry();
  void schedule(const std::shared_ptr<Store>& s);
  void unschedule(const Store* s);
  void timerLoop();

  mutable std::mutex mutex_;  // guards stores_ and handles_
  std::map<std::filesystem::path, std::shared_ptr<Store>> stores_;
  std::vector<std::shared_ptr<Store>> handles_;  // handle n is handles_[n - 1]

  std::mutex timerMutex_;  // guards due_, stopping_ and timer_
  std::condition_variable timerWake_;
  std::map<const Store*, std::pair<std::weak_ptr<Store>, std::chrono::steady_clock::time_point>>
      due_;
  bool stopping_ = false;
  std::thread timer_;
};

}  // namespace ardelle::store
