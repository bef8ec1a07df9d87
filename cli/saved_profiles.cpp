/*
 * Keeps the saved accounts as a JSON array in memory, loaded once through the core's store
 * commands and written back whole after each change. The constructor fills the list and the active
 * id; lookups return copies, so a change reaches the file only through record or update. Both
 * protect the token before merging and end in save. An instance holds a reference to its
 * CoreCalls, which must outlive it.
 */
#include "cli/saved_profiles.hpp"

#include <stdexcept>

#include "cli/json_fields.hpp"
#include "core/pronote/environment.hpp"

namespace ardelle::cli {
namespace {

// A missing key and a stored null both come back as nullopt.
std::optional<Json> stored(CoreCalls& core, std::uint32_t handle, const char* key) {
  Json got = core.call("store_get", {{"handle", handle}, {"key", key}});
  if (!got.value("exists", false) || got["value"].is_null()) {
    return std::nullopt;
  }
  return got["value"];
}

}  // namespace

SavedProfiles::SavedProfiles(CoreCalls& core) : core_(core) {
  handle_ = core_.call("store_load", {{"path", kStoreFile}}).get<std::uint32_t>();
  if (auto raw = stored(core_, handle_, kProfilesKey)) {
    // The list is kept as the JSON text of an array.
    Json parsed = raw->is_string() ? Json::parse(raw->get<std::string>(), nullptr, false) : *raw;
    // With exceptions turned off, a failed parse yields a discarded value. Throwing here, before
    // any store_set, is what leaves the file as it was.
    if (parsed.is_discarded() || !parsed.is_array()) {
      throw std::runtime_error(std::string("la liste des comptes enregistrés (") + kStoreFile +
                               ") est illisible ; elle est laissée telle quelle");
    }
    for (auto& p : parsed) {
      // Gives the rule the other methods rely on: each entry has a string "id", so they can read
      // it unchecked.
      if (p.is_object() && p.contains("id") && p["id"].is_string()) {
        list_.push_back(std::move(p));
      }
    }
  }
  if (auto id = stored(core_, handle_, kActiveProfileKey); id && id->is_string()) {
    activeId_ = id->get<std::string>();
  }
}

std::optional<Json> SavedProfiles::active() const {
  for (const auto& p : list_) {
    // An active id that matches no entry falls through to the first profile.
    if (activeId_ && p["id"] == *activeId_) {
      return p;
    }
  }
  if (!list_.empty()) {
    return list_.front();
  }
  return std::nullopt;
}

std::optional<Json> SavedProfiles::byUrl(const std::string& url) const {
  for (const auto& p : list_) {
    // Compares the exact text, so callers must pass the address in the form it was stored in.
    if (stringMember(p, "pronoteUrl") == url) {
      return p;
    }
  }
  return std::nullopt;
}

std::string SavedProfiles::token(const Json& profile) {
  const std::string t = stringMember(profile, "pronoteToken");
  // A token saved before protection existed comes back as it is.
  return t.empty() ? t : core_.call("secret_reveal", {{"value", t}}).get<std::string>();
}

void SavedProfiles::protectToken(Json& members) {
  // Changes without a token, or with an empty one, pass through untouched. The token must be in
  // clear here, as a protected one would be protected twice.
  auto it = members.find("pronoteToken");
  if (it != members.end() && it->is_string() && !it->get<std::string>().empty()) {
    *it = core_.call("secret_protect", {{"value", *it}});
  }
}

std::string SavedProfiles::record(Json profile) {
  protectToken(profile);
  const std::string url = stringMember(profile, "pronoteUrl");
  std::string id;
  for (auto& p : list_) {
    if (stringMember(p, "pronoteUrl") == url) {
      id = p["id"].get<std::string>();
      p.update(profile);
      // The merge may have brought in another id, so the original is put back.
      p["id"] = id;
      break;
    }
  }
  if (id.empty()) {
    id = stringMember(profile, "id");
    if (id.empty()) {
      auto random = pronote::secureRandom();
      id = pronote::uuidV4(*random);
    }
    profile["id"] = id;
    list_.push_back(std::move(profile));
  }
  activeId_ = id;
  // Only sets the value; the store_save inside save writes it together with the list.
  core_.call("store_set", {{"handle", handle_}, {"key", kActiveProfileKey}, {"value", id}});
  save();
  return id;
}

void SavedProfiles::update(const std::string& id, Json changes) {
  protectToken(changes);
  for (auto& p : list_) {
    if (p["id"] == id) {
      // Keeps a merge from changing the id. When no profile matches, nothing is changed or saved.
      changes.erase("id");
      p.update(changes);
      save();
      return;
    }
  }
}

void SavedProfiles::save() {
  // Stored as JSON text, the form the constructor parses.
  core_.call("store_set", {{"handle", handle_}, {"key", kProfilesKey}, {"value", list_.dump()}});
  core_.call("store_save", {{"handle", handle_}});
}

}  // namespace ardelle::cli
