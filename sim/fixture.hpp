#pragma once
// What the instance is: its version, switches, sign-in settings, accounts and
// school. Read from a JSON file (sim/fixture/school.json) or built in tests.
#include <optional>
#include <string>
#include <vector>

#include "sim/faults.hpp"
#include "sim/portal_options.hpp"
#include "sim/wire.hpp"

namespace pronote_sim {

// How the account answers Pronote's security step on an unknown device.
enum class SecurityMode {
  None,    // no step
  Pin,     // PIN to enter and device to name
  Notify,  // device to name only (no PIN)
};

struct Account {
  std::string id;  // resource id (N)
  std::string username;
  std::string password;
  std::string displayName;
  int acces = 0;  // Authentification outcome; 0 = allowed
  std::optional<std::string> accesTitle;
  std::optional<std::string> accesMessage;
  bool accesMessagePresent = false;
  SecurityMode security = SecurityMode::None;
  std::string pin;
  std::vector<std::string> knownDevices;  // device identifiers already named
  std::string casLogin;                   // ENT login name, empty = no ENT access
  std::string casPassword;
  bool advancedDiscussionEditor = true;
};

struct Fixture {
  Version version;
  std::string establishment = "Collège Simulé";
  bool cas = false;
  // The ENT in front of CAS: a profile choice page before the login form and
  // a self-posting relay page after it.
  bool casPortal = false;
  // The portal's pages in detail; when left as it is, casPortal stands for a
  // profile choice by links and a self-posting relay.
  PortalOptions portal;
  int modeCompLog = 0;
  int modeCompMdp = 0;
  // No MR/ER in the start record: the client falls back on its built-in key
  // and, without the http flag, sends its IV in clear Base64.
  bool builtinKey = false;
  Switches switches;
  // Order numbers must follow exactly (real servers drop the session otherwise).
  bool strictOrder = true;
  // Page loads with query parameters first answer a redirect that sets a cookie.
  bool redirectOnLoad = true;
  int sessionTimeoutSeconds = 900;
  std::vector<Account> accounts;
  std::vector<Fault> faults;
  Json school;  // raw school data; empty = generated default

  // Throws std::runtime_error naming the faulty member.
  static Fixture fromJson(const Json& j);
  static Fixture fromFile(const std::string& path);
  // The demonstration instance: version 2024.3.9, account demo/demo.
  static Fixture demo();
};

}  // namespace pronote_sim
