/*
 * Builds the instance's settings from a JSON file, a JSON value or the fixed demo. fromFile reads
 * and parses the text, then fromJson takes the members one by one, with a default for those left
 * out. Parsers that throw invalid_argument are wrapped, so their errors reach the caller as a
 * runtime_error starting with "fixture:".
 */
#include "sim/fixture.hpp"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace pronote_sim {
namespace {

// A missing or null member gives the fallback; one that cannot be converted throws with its path,
// such as "fixture: accounts[0].pin has the wrong type".
template <typename T>
T member(const Json& j, const char* name, T fallback, const std::string& where) {
  auto it = j.find(name);
  if (it == j.end() || it->is_null()) {
    return fallback;
  }
  try {
    return it->get<T>();
  } catch (const Json::exception&) {
    throw std::runtime_error("fixture: " + where + "." + name + " has the wrong type");
  }
}

// Names match exactly, in lower case; other text is refused and does not fall back to none.
SecurityMode securityFromName(const std::string& s, const std::string& where) {
  if (s == "none") {
    return SecurityMode::None;
  }
  if (s == "pin") {
    return SecurityMode::Pin;
  }
  if (s == "notify") {
    return SecurityMode::Notify;
  }
  throw std::runtime_error("fixture: " + where + ".security must be none, pin or notify");
}

Account accountFromJson(const Json& a, const std::string& where) {
  if (!a.is_object()) {
    throw std::runtime_error("fixture: " + where + " is not an object");
  }
  Account acc;
  acc.username = member<std::string>(a, "username", "", where);
  // The username is the one member an account must have. It also stands in for a missing
  // displayName, while an empty id is filled in later by fromJson.
  if (acc.username.empty()) {
    throw std::runtime_error("fixture: " + where + ".username is missing");
  }
  acc.password = member<std::string>(a, "password", "", where);
  acc.id = member<std::string>(a, "id", "", where);
  acc.displayName = member<std::string>(a, "displayName", acc.username, where);
  acc.acces = member<int>(a, "acces", 0, where);
  // Three states stay distinct: no object, an object without texts, and texts that are present but
  // empty. For {} the flag is true and both texts stay unset; a null titre sets an empty title.
  if (auto it = a.find("accesMessage"); it != a.end() && it->is_object()) {
    acc.accesMessagePresent = true;
    if (it->contains("titre")) {
      acc.accesTitle = member<std::string>(*it, "titre", "", where);
    }
    if (it->contains("message")) {
      acc.accesMessage = member<std::string>(*it, "message", "", where);
    }
  }
  acc.security = securityFromName(member<std::string>(a, "security", "none", where), where);
  acc.pin = member<std::string>(a, "pin", "", where);
  acc.knownDevices = member<std::vector<std::string>>(a, "knownDevices", {}, where);
  acc.casLogin = member<std::string>(a, "casLogin", "", where);
  acc.casPassword = member<std::string>(a, "casPassword", "", where);
  acc.advancedDiscussionEditor = member<bool>(a, "advancedDiscussionEditor", true, where);
  return acc;
}

}  // namespace

Fixture Fixture::fromJson(const Json& j) {
  if (!j.is_object()) {
    throw std::runtime_error("fixture: the top level is not an object");
  }
  Fixture f;
  const std::string w = "fixture";
  try {
    f.version = Version::parse(member<std::string>(j, "version", "2024.3.9", w));
  } catch (const std::invalid_argument& e) {
    throw std::runtime_error(std::string("fixture: ") + e.what());
  }
  f.establishment = member<std::string>(j, "establishment", f.establishment, w);
  f.cas = member<bool>(j, "cas", false, w);
  f.casPortal = member<bool>(j, "casPortal", false, w);
  // Either the command-line text, such as "choice=links,consent", or an object laid over the
  // default options.
  if (auto it = j.find("portal"); it != j.end()) {
    try {
      f.portal = it->is_string() ? PortalOptions::parse(it->get<std::string>())
                                 : PortalOptions::fromJson(*it, PortalOptions{});
    } catch (const std::invalid_argument& e) {
      throw std::runtime_error(std::string("fixture: ") + e.what());
    }
  }
  f.modeCompLog = member<int>(j, "modeCompLog", 0, w);
  f.modeCompMdp = member<int>(j, "modeCompMdp", 0, w);
  f.builtinKey = member<bool>(j, "builtinKey", false, w);
  f.switches.skipEncryption = member<bool>(j, "skipEncryption", false, w);
  f.switches.skipCompression = member<bool>(j, "skipCompression", false, w);
  f.strictOrder = member<bool>(j, "strictOrder", true, w);
  f.redirectOnLoad = member<bool>(j, "redirectOnLoad", true, w);
  f.sessionTimeoutSeconds = member<int>(j, "sessionTimeoutSeconds", 900, w);
  if (auto it = j.find("accounts"); it != j.end()) {
    if (!it->is_array()) {
      throw std::runtime_error("fixture: accounts is not a list");
    }
    for (std::size_t i = 0; i < it->size(); ++i) {
      f.accounts.push_back(accountFromJson((*it)[i], "accounts[" + std::to_string(i) + "]"));
    }
  }
  // Runs once all accounts are read and numbers by place in the list: the third account, at index
  // 2, gets "1003P" if it has no id. Moving accounts in the file therefore changes generated ids,
  // but not given ones.
  for (std::size_t i = 0; i < f.accounts.size(); ++i) {
    if (f.accounts[i].id.empty()) {
      f.accounts[i].id = std::to_string(1001 + i) + "P";
    }
  }
  if (auto it = j.find("faults"); it != j.end()) {
    if (!it->is_array()) {
      throw std::runtime_error("fixture: faults is not a list");
    }
    for (const auto& x : *it) {
      if (!x.is_string()) {
        throw std::runtime_error("fixture: each fault is a text kind[:target[:count]]");
      }
      // The same syntax as Fault::parse, so one bad entry refuses the whole fixture.
      try {
        f.faults.push_back(Fault::parse(x.get<std::string>()));
      } catch (const std::invalid_argument& e) {
        throw std::runtime_error(std::string("fixture: ") + e.what());
      }
    }
  }
  if (auto it = j.find("school"); it != j.end()) {
    if (!it->is_object()) {
      throw std::runtime_error("fixture: school is not an object");
    }
    // Only the outer type is checked here; the content is kept raw.
    f.school = *it;
  }
  return f;
}

Fixture Fixture::fromFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    throw std::runtime_error("fixture: cannot read " + path);
  }
  std::ostringstream ss;
  ss << in.rdbuf();
  // The false argument turns parse exceptions off. A failure then comes back as a discarded value,
  // which lets the error below name the file.
  Json j = Json::parse(ss.str(), nullptr, false);
  if (j.is_discarded()) {
    throw std::runtime_error("fixture: " + path + " is not valid JSON");
  }
  return fromJson(j);
}

Fixture Fixture::demo() {
  Fixture f;
  Account a;
  // Set by hand, because only fromJson fills in missing ids. The other settings keep the defaults
  // of their structs.
  a.id = "1001P";
  a.username = "demo";
  a.password = "demo";
  a.displayName = "M. MARTIN Julien";
  f.accounts.push_back(a);
  return f;
}

}  // namespace pronote_sim
