#pragma once
// Child programs for the host's tests (espeak-ng, a private speech-dispatcher),
// each waited for with a hang guard.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace ardelle::host::testing {

// Starts `args` (looked up on PATH) with its standard output and error in
// `output`, and `extraEnv` ("NAME=value") added to this environment. Returns
// the child's id, or -1 when it could not be started.
inline pid_t spawn(std::vector<std::string> args, const std::filesystem::path& output,
                   const std::vector<std::string>& extraEnv = {}) {
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (auto& a : args) {
    argv.push_back(a.data());
  }
  argv.push_back(nullptr);
  std::vector<std::string> env(extraEnv);
  for (char** e = environ; *e != nullptr; ++e) {
    env.emplace_back(*e);
  }
  std::vector<char*> envp;
  envp.reserve(env.size() + 1);
  for (auto& e : env) {
    envp.push_back(e.data());
  }
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

// The child's exit status; it is killed (and -1 returned) after `limit`.
inline int waitFor(pid_t pid, std::chrono::seconds limit = std::chrono::seconds(60)) {
  int status = 0;
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (waitpid(pid, &status, WNOHANG) == pid) {
      return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  return -1;
}

inline int run(std::vector<std::string> args, const std::filesystem::path& output) {
  const pid_t pid = spawn(std::move(args), output);
  return pid < 0 ? -1 : waitFor(pid);
}

}  // namespace ardelle::host::testing
