#pragma once
// Program settings that are not the teacher's preferences: where the companion
// service and the demonstration instance are, and the Pronote vendor's hosting
// domain. Built-in defaults, overridden by $XDG_CONFIG_HOME/com.ardelle.app/settings.json,
// then by environment variables (ARDELLE_COMPANION_URL, ARDELLE_COMPANION_API_KEY,
// ARDELLE_PRONOTE_DOMAIN, ARDELLE_DEMO_URL, ARDELLE_DEMO_USERNAME, ARDELLE_DEMO_PASSWORD).
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/common/json.hpp"

namespace ardelle::app {

struct AppSettings {
  std::string companionUrl;     // companion service base URL (HTTPS), no trailing slash
  std::string companionApiKey;  // sent as a header by the page; empty by default
  std::string pronoteDomain;    // vendor hosting domain used for establishment codes
  std::string demoUrl;          // demonstration instance address
  std::string demoUsername;
  std::string demoPassword;
  std::vector<std::string> academyDomains;  // regional academies (connect-src wildcards)
};

// Read once, on first use; thread-safe.
const AppSettings& appSettings();

// What `app_settings` hands to the page (the API key and demo password are
// settings the page needs to send; they are never logged).
Json toJson(const AppSettings& s);

// Content-Security-Policy for the served pages, following the settings. The
// front end's development server (localhost:4000) is listed only when
// `developmentServer` is set, which only development builds do.
std::string contentSecurityPolicy(const AppSettings& s, bool developmentServer = false);

// The built-in values, before any file or environment override.
AppSettings defaultSettings();

// Reads an environment variable; nullopt when it is not set. Injectable so that
// the precedence of the sources can be checked without touching the process
// environment.
using EnvLookup = std::function<std::optional<std::string>(const char* name)>;
EnvLookup processEnvironment();

// $XDG_CONFIG_HOME/com.ardelle.app/settings.json (or ~/.config/...).
std::filesystem::path settingsFilePath(const EnvLookup& env);

// Defaults, then the settings file when it exists, then the environment. A
// damaged file or an unusable value is logged and leaves the value below it in
// place.
AppSettings loadSettings(const std::filesystem::path& file, const EnvLookup& env);

}  // namespace ardelle::app
