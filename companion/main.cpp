// ardelle-companion: relays Ardelle's assistant to OpenAI-compatible services,
// or answers from the scripted model (--scripted) for tests and the demo.
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>
#include <thread>

#include "companion/relay_backend.hpp"
#include "companion/request_record.hpp"
#include "companion/scripted_backend.hpp"
#include "companion/server.hpp"
#include "companion/settings.hpp"
#include "core/common/log.hpp"

namespace {

using namespace ardelle::companion;

std::optional<std::string> fromEnvironment(const char* name) {
  const char* v = std::getenv(name);  // NOLINT(concurrency-mt-unsafe): read before threads start
  return v == nullptr ? std::nullopt : std::optional<std::string>(v);
}

// Waits for SIGINT or SIGTERM on its own thread, then stops the server, so
// that a test or run.sh ending the program gets a clean exit.
std::thread stopOnSignal(CompanionServer& server) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  return std::thread([set, &server] {
    int signal = 0;
    sigwait(&set, &signal);
    server.stop();
  });
}

}  // namespace

int main(int argc, char** argv) {
  ardelle::log::configureFromEnvironment();
  Settings settings;
  bool help = false;
  try {
    settings =
        parseSettings(std::vector<std::string>(argv + 1, argv + argc), &fromEnvironment, help);
  } catch (const SettingsError& e) {
    std::cerr << "ardelle-companion: " << e.what() << "\n" << usageText();
    return 2;
  }
  if (help) {
    std::cout << usageText();
    return 0;
  }
  try {
    std::unique_ptr<RequestRecord> record;
    std::unique_ptr<Backend> backend;
    if (settings.scripted) {
      if (settings.recordFile) {
        record = std::make_unique<RequestRecord>(*settings.recordFile);
      }
      backend = std::make_unique<ScriptedBackend>(settings.transcript);
    } else {
      backend = std::make_unique<RelayBackend>(settings);
    }
    CompanionServer server(settings, *backend, record.get());
    const int port = server.bind();
    if (settings.apiKey.empty() && settings.host != "127.0.0.1" && settings.host != "::1" &&
        settings.host != "localhost") {
      std::cerr << "ardelle-companion: warning: listening beyond this machine without "
                   "ARDELLE_COMPANION_API_KEY: anyone who can reach it may use the model\n";
    }
    std::thread signals = stopOnSignal(server);
    std::cout << "listening on http://" << settings.host << ":" << port << std::endl;
    const bool ok = server.run();
    pthread_kill(signals.native_handle(), SIGTERM);
    signals.join();
    return ok ? 0 : 1;
  } catch (const std::exception& e) {
    std::cerr << "ardelle-companion: " << e.what() << "\n";
    return 1;
  }
}
