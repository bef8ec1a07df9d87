/*
 * Builds the Settings in layers, each overwriting the one before: defaults, environment, settings
 * file, command-line options. The environment and the file share one table of names and one
 * function, apply(), so a value meets the same checks from either source. Rules that involve
 * several options come last, when all layers are in. Problems with the input are thrown as
 * SettingsError.
 */
#include "companion/settings.hpp"

#include <charconv>
#include <fstream>
#include <sstream>
#include <string_view>

#include "core/common/text.hpp"

namespace ardelle::companion {
namespace {

// A new setting needs an entry here, a name in kFields and a case in apply().
enum class Field : std::uint8_t {
  LlmUrl,
  LlmModel,
  LlmKey,
  SttUrl,
  SttModel,
  ApiKey,
  Origins,
  Timeout
};

struct FieldName {
  Field field;
  const char* name;
};

// One table for three uses: the variables to look up, the names accepted in the file, and the name
// shown in error texts.
constexpr FieldName kFields[] = {
    {Field::LlmUrl, "ARDELLE_COMPANION_LLM_URL"},
    {Field::LlmModel, "ARDELLE_COMPANION_LLM_MODEL"},
    {Field::LlmKey, "ARDELLE_COMPANION_LLM_KEY"},
    {Field::SttUrl, "ARDELLE_COMPANION_STT_URL"},
    {Field::SttModel, "ARDELLE_COMPANION_STT_MODEL"},
    {Field::ApiKey, "ARDELLE_COMPANION_API_KEY"},
    {Field::Origins, "ARDELLE_COMPANION_ORIGINS"},
    {Field::Timeout, "ARDELLE_COMPANION_TIMEOUT"},
};

std::string trimmed(std::string_view s) { return std::string(text::trim(s)); }

// An empty value passes and leaves the service unset. Only the scheme is checked, in either letter
// case.
void requireWebUrl(const std::string& value, const char* name) {
  if (!value.empty() && !text::startsWithIgnoringAsciiCase(value, "http://") &&
      !text::startsWithIgnoringAsciiCase(value, "https://")) {
    throw SettingsError(std::string(name) + " must be an http:// or https:// address");
  }
}

// Zero is accepted, as the port needs it. Comparing `ptr` with `end` refuses trailing text such as
// "80x"; from_chars itself reports empty input, a leading space or plus sign, and overflow. The
// error names the setting but not the value.
long positiveNumber(std::string_view value, const std::string& what, long max) {
  long n = 0;
  const auto* end = value.data() + value.size();
  auto [ptr, ec] = std::from_chars(value.data(), end, n);
  if (ec != std::errc() || ptr != end || n < 0 || n > max) {
    throw SettingsError(what + " must be a whole number from 0 to " + std::to_string(max));
  }
  return n;
}

void apply(Settings& s, Field f, const std::string& value) {
  // Only the name is ever put in an error text: the values may be keys.
  const char* name = "";
  for (const auto& info : kFields) {
    if (info.field == f) {
      name = info.name;
    }
  }
  switch (f) {
    case Field::LlmUrl:
      requireWebUrl(value, name);
      s.llmUrl = value;
      break;
    case Field::LlmModel:
      s.llmModel = value;
      break;
    case Field::LlmKey:
      s.llmKey = value;
      break;
    case Field::SttUrl:
      requireWebUrl(value, name);
      s.sttUrl = value;
      break;
    case Field::SttModel:
      s.sttModel = value;
      break;
    case Field::ApiKey:
      s.apiKey = value;
      break;
    case Field::Origins: {
      // A later source replaces the whole list, the default included, instead of adding to it. "a,
      // ,b" gives the two origins a and b; an empty value leaves none, so callers that send an
      // Origin are refused.
      s.allowedOrigins.clear();
      std::stringstream in(value);
      std::string origin;
      while (std::getline(in, origin, ',')) {
        if (!trimmed(origin).empty()) {
          s.allowedOrigins.push_back(trimmed(origin));
        }
      }
      break;
    }
    case Field::Timeout:
      s.upstreamTimeout = std::chrono::seconds(positiveNumber(value, name, 3600));
      // positiveNumber() lets 0 through, so the lower bound is enforced here; the range is 1 to
      // 3600 seconds.
      if (s.upstreamTimeout.count() == 0) {
        throw SettingsError(std::string(name) + " must be at least 1 second");
      }
      break;
  }
}

// Stops at the first bad line, when the lines before it have already been applied to `s`.
void applyFile(Settings& s, const std::filesystem::path& file) {
  std::ifstream in(file);
  if (!in) {
    throw SettingsError("cannot read the settings file " + file.string());
  }
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    // Counted before blank and comment lines are skipped, so the number in an error matches the
    // line in an editor.
    ++number;
    const std::string l = trimmed(line);
    if (l.empty() || l.front() == '#') {
      continue;
    }
    // Splits at the first '=', so a value may itself contain that sign.
    const auto eq = l.find('=');
    const std::string where = file.string() + ":" + std::to_string(number);
    if (eq == std::string::npos) {
      throw SettingsError(where + ": expected NAME=value");
    }
    const std::string key = trimmed(std::string_view(l).substr(0, eq));
    std::string value = trimmed(std::string_view(l).substr(eq + 1));
    // One matching pair of quotes is removed after trimming, so "' a '" keeps its inner spaces.
    // The size check matters for a lone quote, which is both first and last character: size() - 2
    // would wrap around.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
      value = value.substr(1, value.size() - 2);
    }
    bool known = false;
    for (const auto& info : kFields) {
      if (key == info.name) {
        apply(s, info.field, value);
        known = true;
      }
    }
    // An unknown name is an error, so that a misspelt setting does not go unnoticed.
    if (!known) {
      throw SettingsError(where + ": unknown setting " + key);
    }
  }
}

std::string readTranscript(const std::string& value) {
  if (value.empty() || value.front() != '@') {
    return value;
  }
  std::ifstream in(value.substr(1), std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  // Tells whether the file could be opened. Copying from an empty file marks only `text` as
  // failed, not `in`, so such a file gives an empty transcript.
  if (!in) {
    throw SettingsError("cannot read the transcript file " + value.substr(1));
  }
  return trimmed(text.str());
}

}  // namespace

const char* usageText() {
  return "Usage: ardelle-companion [--config FILE] [--host ADDRESS] [--port N] [--timeout "
         "SECONDS]\n"
         "                         [--scripted [--transcript TEXT|@FILE] [--record FILE]]\n"
         "Relays Ardelle's assistant to OpenAI-compatible chat-completion and transcription\n"
         "services. Settings (environment, or NAME=value lines in the --config file):\n"
         "  ARDELLE_COMPANION_LLM_URL, ARDELLE_COMPANION_LLM_MODEL, ARDELLE_COMPANION_LLM_KEY,\n"
         "  ARDELLE_COMPANION_STT_URL, ARDELLE_COMPANION_STT_MODEL, ARDELLE_COMPANION_API_KEY,\n"
         "  ARDELLE_COMPANION_ORIGINS, ARDELLE_COMPANION_TIMEOUT.\n"
         "See ardelle-companion(1).\n";
}

Settings parseSettings(const std::vector<std::string>& args, const EnvLookup& env, bool& help) {
  Settings s;
  help = false;
  for (const auto& info : kFields) {
    if (auto v = env(info.name)) {
      apply(s, info.field, *v);
    }
  }
  // The settings file is applied before the other options, wherever it stands.
  for (std::size_t i = 0; i < args.size(); ++i) {
    // If --config is given more than once, the files are applied in order and the last one wins.
    if (args[i] == "--config") {
      if (i + 1 >= args.size()) {
        throw SettingsError("--config needs a file");
      }
      applyFile(s, args[i + 1]);
    }
  }
  std::optional<std::string> transcript;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Moves `i` onto the value, so the loop's own step then lands on the next option. The
    // reference points into `args`, which outlives its use.
    auto value = [&]() -> const std::string& {
      if (i + 1 >= args.size()) {
        throw SettingsError(a + " needs a value");
      }
      return args[++i];
    };
    if (a == "--help" || a == "-h") {
      help = true;
    } else if (a == "--config") {
      // Skips the file name, already handled by the first pass, which also made sure that it is
      // there.
      ++i;
    } else if (a == "--port") {
      // The upper limit of 65535 means the cast to 16 bits cannot lose anything.
      s.port = static_cast<std::uint16_t>(positiveNumber(value(), "--port", 65535));
    } else if (a == "--host") {
      s.host = value();
    } else if (a == "--timeout") {
      apply(s, Field::Timeout, value());
    } else if (a == "--scripted") {
      s.scripted = true;
    } else if (a == "--transcript") {
      transcript = value();
    } else if (a == "--record") {
      s.recordFile = std::filesystem::path(value());
    } else {
      throw SettingsError("unknown option " + a);
    }
  }
  // Read after the loop, so when --transcript is repeated only the last file is opened.
  if (transcript) {
    s.transcript = readTranscript(*transcript);
  }
  // Settings has a default transcript, so the local optional is what tells whether the option was
  // given.
  if (!s.scripted && (transcript || s.recordFile)) {
    throw SettingsError("--transcript and --record are for the scripted mode (--scripted)");
  }
  // One of the two services is enough. --help is exempt, so the usage text can be shown with
  // nothing configured.
  if (!help && !s.scripted && s.llmUrl.empty() && s.sttUrl.empty()) {
    throw SettingsError(
        "nothing to relay: set ARDELLE_COMPANION_LLM_URL and/or ARDELLE_COMPANION_STT_URL, "
        "or start with --scripted");
  }
  return s;
}

}  // namespace ardelle::companion
