// The ardelle-companion program itself: its settings, and the scripted mode's
// start-up line, transcript and record as a test or run.sh sees them.
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>

#include "companion/settings.hpp"
#include "core/common/json_parse.hpp"

// POSIX leaves this declaration to the program; posix_spawn is handed the array so that the child
// inherits the test's environment.
extern char** environ;

namespace ardelle::companion {
namespace {

// The map moves into the lambda, so the lookup owns its values and can outlive this call. A name
// that is not in the map gives nullopt, which keeps these tests independent of the real
// environment.
EnvLookup envOf(std::map<std::string, std::string> values) {
  return [values = std::move(values)](const char* name) -> std::optional<std::string> {
    auto it = values.find(name);
    return it == values.end() ? std::nullopt : std::optional<std::string>(it->second);
  };
}

// A fresh directory for one test, deleted with its contents when the object goes. Copying is
// disabled because two copies would both remove the same directory.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "companion.XXXXXX").string();
    // mkdtemp writes the chosen name over the six X's, so it needs a writable buffer; path_ then
    // takes its own copy.
    path_ = mkdtemp(pattern.data());
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir() { std::filesystem::remove_all(path_); }
  [[nodiscard]] const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// The file and the environment both give the model and the API key, and the file wins. The URL is
// only in the environment and must survive. Port, host and timeout come from options alone.
TEST(CompanionSettings, EnvironmentThenConfigFileThenOptions) {
  TempDir dir;
  const auto config = dir.path() / "companion.env";
  // The unnamed stream closes at the end of this statement, so the text is on disk before
  // parseSettings reads it. A comment line, spaces around the equals sign and quotes are covered
  // here.
  std::ofstream(config) << "# local model\nARDELLE_COMPANION_LLM_MODEL = \"llama3.2\"\n"
                           "ARDELLE_COMPANION_API_KEY=from-file\n";
  bool help = false;
  const Settings s = parseSettings(
      {"--port", "8123", "--config", config.string(), "--host", "0.0.0.0", "--timeout", "30"},
      envOf({{"ARDELLE_COMPANION_LLM_URL", "http://127.0.0.1:11434/v1"},
             {"ARDELLE_COMPANION_LLM_MODEL", "from-env"},
             {"ARDELLE_COMPANION_API_KEY", "from-env"},
             {"ARDELLE_COMPANION_ORIGINS", "app://localhost, http://localhost:4000"}}),
      help);
  EXPECT_FALSE(help);
  EXPECT_EQ(s.llmUrl, "http://127.0.0.1:11434/v1");
  EXPECT_EQ(s.llmModel, "llama3.2");
  EXPECT_EQ(s.apiKey, "from-file");
  EXPECT_EQ(s.port, 8123);
  EXPECT_EQ(s.host, "0.0.0.0");
  EXPECT_EQ(s.upstreamTimeout, std::chrono::seconds(30));
  EXPECT_EQ(s.allowedOrigins,
            (std::vector<std::string>{"app://localhost", "http://localhost:4000"}));
}

TEST(CompanionSettings, UnusableSettingsAreRefusedWithoutShowingValues) {
  TempDir dir;
  const auto config = dir.path() / "bad.env";
  std::ofstream(config) << "ARDELLE_COMPANION_LLM_KEY=sk-secret\nWHATEVER=1\n";
  // A usable base: with the model URL present, a case can only be refused for its own arguments.
  const EnvLookup llm = envOf({{"ARDELLE_COMPANION_LLM_URL", "http://127.0.0.1:1/v1"}});
  const std::vector<std::pair<std::vector<std::string>, EnvLookup>> cases = {
      {{}, envOf({})},  // nothing to relay
      {{}, envOf({{"ARDELLE_COMPANION_LLM_URL", "file:///etc/passwd"}})},
      {{"--port", "70000"}, llm},
      {{"--port"}, llm},
      {{"--timeout", "0"}, llm},
      {{"--record", "x.jsonl"}, llm},  // scripted mode only
      {{"--frobnicate"}, llm},
      {{"--config", config.string()}, llm},
      {{"--config", (dir.path() / "missing.env").string()}, llm},
      {{"--scripted", "--transcript", "@" + (dir.path() / "missing.txt").string()}, envOf({})},
  };
  for (const auto& [args, env] : cases) {
    bool help = false;
    try {
      parseSettings(args, env, help);
      // ADD_FAILURE records the failure without leaving the loop, so the remaining cases still
      // run.
      ADD_FAILURE() << "accepted: " << (args.empty() ? "(no option)" : args[0]);
    } catch (const SettingsError& e) {
      // Only bad.env holds this key. Its case proves that the message does not quote the file's
      // values.
      EXPECT_EQ(std::string(e.what()).find("sk-secret"), std::string::npos);
    }
  }
  bool help = false;
  // Help is accepted with no service configured, although the first case above is refused for just
  // that.
  EXPECT_NO_THROW(parseSettings({"--help"}, envOf({}), help));
  EXPECT_TRUE(help);
}

// The program as run.sh and the end-to-end tests start it.
class ScriptedProgram {
 public:
  // Port 0 lets the system pick a free port, so parallel runs do not collide; the real one is read
  // from the first line.
  explicit ScriptedProgram(const std::vector<std::string>& extra) {
    std::vector<std::string> args = {ARDELLE_COMPANION_BIN, "--scripted", "--port", "0"};
    args.insert(args.end(), extra.begin(), extra.end());
    std::vector<char*> argv;
    // These pointers lead into the strings of args, which must not be changed or resized until the
    // spawn is done.
    for (auto& a : args) {
      argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    int fds[2];
    if (pipe(fds) != 0) {
      throw std::runtime_error("pipe");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    const int rc = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // With the parent's write end closed, fgets sees end of file if the child exits without
    // printing, rather than waiting on.
    close(fds[1]);
    if (rc != 0) {
      close(fds[0]);
      throw std::runtime_error("cannot start " + args[0]);
    }
    // The first line says where it listens (read with a hang guard).
    out_ = fdopen(fds[0], "r");
    // SIGALRM's default action ends the test process if no line has come after 30 seconds.
    alarm(30);
    char line[256] = {};
    if (fgets(line, sizeof line, out_) != nullptr) {
      firstLine_ = line;
    }
    alarm(0);
  }
  ScriptedProgram(const ScriptedProgram&) = delete;
  ScriptedProgram& operator=(const ScriptedProgram&) = delete;
  // The child is stopped and reaped before the pipe closes, so a last write to its output still
  // has a reader.
  ~ScriptedProgram() {
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    fclose(out_);
  }
  [[nodiscard]] const std::string& firstLine() const { return firstLine_; }
  [[nodiscard]] int port() const { return std::stoi(firstLine_.substr(firstLine_.rfind(':') + 1)); }

 private:
  pid_t pid_ = 0;
  FILE* out_ = nullptr;
  std::string firstLine_;
};

TEST(ScriptedProgram, AnnouncesItsAddressAnswersAndRecordsWhatReachedIt) {
  TempDir dir;
  const auto record = dir.path() / "requests.jsonl";
  const auto transcript = dir.path() / "transcript.txt";
  std::ofstream(transcript) << "Quelle est la moyenne de Léa en 4B ?\n";
  ScriptedProgram program({"--record", record.string(), "--transcript", "@" + transcript.string()});
  ASSERT_EQ(program.firstLine().rfind("listening on http://127.0.0.1:", 0), 0U)
      << program.firstLine();

  httplib::Client client("127.0.0.1", program.port());
  client.set_read_timeout(30, 0);
  const Json question{{"messages", {{{"role", "user"}, {"content", "Quels cours ai-je demain ?"}}}},
                      {"tools", Json::array()},
                      {"tool_choice", "auto"}};
  auto completion = client.Post("/api/chat/completion", question.dump(), "application/json");
  ASSERT_TRUE(completion);
  EXPECT_EQ(completion->status, 200);
  EXPECT_EQ(parseJsonLimited(
                completion->body)["choices"][0]["message"]["tool_calls"][0]["function"]["name"],
            "get_timetable");
  auto stt =
      client.Post("/api/vocal/stt-public", httplib::Headers{},
                  httplib::MultipartFormDataItems{{"audio", "RIFF", "audio.webm", "audio/mp4"}});
  ASSERT_TRUE(stt);
  EXPECT_EQ(parseJsonLimited(stt->body)["text"], "Quelle est la moyenne de Léa en 4B ?");

  // The program is still running here, so each record line must be in the file by the time its
  // request has been answered.
  std::ifstream in(record);
  std::vector<Json> lines;
  for (std::string line; std::getline(in, line);) {
    lines.push_back(parseJsonLimited(line));
  }
  ASSERT_EQ(lines.size(), 2U);
  EXPECT_EQ(lines[0], (Json{{"path", "/api/chat/completion"}, {"body", question}}));
  EXPECT_EQ(lines[1]["path"], "/api/vocal/stt-public");
  // The record keeps the size of the audio instead of its content: "RIFF" is 4 bytes.
  EXPECT_EQ(lines[1]["body"]["audio"],
            (Json{{"fileName", "audio.webm"}, {"contentType", "audio/mp4"}, {"bytes", 4}}));
}

}  // namespace
}  // namespace ardelle::companion
