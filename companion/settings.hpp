#pragma once
// What ardelle-companion is told at start: where the model and the speech
// recogniser are, which key clients must present, where to listen, and the
// scripted mode for tests and the demonstration.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace ardelle::companion {

struct Settings {
  std::string llmUrl;    // OpenAI-compatible base, e.g. http://127.0.0.1:11434/v1
  std::string llmModel;  // model name sent upstream
  std::string llmKey;    // upstream key; never logged
  std::string sttUrl;    // OpenAI-compatible base offering /audio/transcriptions
  std::string sttModel;
  std::string apiKey;  // the X-Api-Key clients must send; empty accepts any
  // Page origins allowed to call from a browser engine (the program's page is
  // served from app://localhost).
  std::vector<std::string> allowedOrigins{"app://localhost"};
  std::string host = "127.0.0.1";
  std::uint16_t port = 0;  // 0: any free port
  std::chrono::seconds upstreamTimeout{120};

  bool scripted = false;
  std::string transcript = "Quels cours ai-je demain ?";
  std::optional<std::filesystem::path> recordFile;  // scripted mode only
};

class SettingsError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Reads an environment variable; nullopt when it is unset.
using EnvLookup = std::function<std::optional<std::string>(const char* name)>;

// The environment first, then the settings file of --config (NAME=value lines
// with the same names; it wins, being named on the command line), then the
// other options. Throws SettingsError with a text for the person who started
// the program. `help` is set when --help was asked for.
Settings parseSettings(const std::vector<std::string>& args, const EnvLookup& env, bool& help);

// The usage text printed by --help.
const char* usageText();

}  // namespace ardelle::companion
