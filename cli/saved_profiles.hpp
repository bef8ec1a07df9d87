#pragma once
// The saved accounts in the store file "credentials.json", read and written
// through the core's store and secret commands in the record shape the
// interface keeps, so that the program and ardelle-cli share accounts.
#include <optional>
#include <string>

#include "cli/core_calls.hpp"

namespace ardelle::cli {

inline constexpr const char* kStoreFile = "credentials.json";
inline constexpr const char* kProfilesKey = "ardelle_profiles";
inline constexpr const char* kActiveProfileKey = "ardelle_active_profile";
inline constexpr const char* kDefaultProfileName = "Mon établissement";

class SavedProfiles {
 public:
  // Loads the file; throws std::runtime_error when the list is there but
  // unreadable (it is then left as it is).
  explicit SavedProfiles(CoreCalls& core);

  // The profile the program would open: the stored active one, else the first.
  [[nodiscard]] std::optional<Json> active() const;
  [[nodiscard]] std::optional<Json> byUrl(const std::string& url) const;

  // Adds the profile, or merges its members over the one with the same
  // address (which keeps its id); makes it the active one and saves. A
  // `pronoteToken` member is given in clear and stored protected. Returns the
  // profile's id.
  std::string record(Json profile);
  // Merges `changes` over the profile with that id and saves (token as above).
  void update(const std::string& id, Json changes);

  // The clear token of a stored profile ("" when none).
  std::string token(const Json& profile);

 private:
  void protectToken(Json& members);
  void save();

  CoreCalls& core_;
  std::uint32_t handle_ = 0;
  Json list_ = Json::array();
  std::optional<std::string> activeId_;
};

}  // namespace ardelle::cli
