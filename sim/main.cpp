// pronote-sim: a Pronote instance on loopback for tests and the demonstration.
#include <csignal>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>

#include "sim/server.hpp"

namespace {

// Parses the command line into a Fixture, starts the server with it and keeps the process alive
// until SIGINT or SIGTERM. Options are first gathered in plain variables and applied only after
// the fixture is loaded, so the command line has the last word. A malformed command line ends with
// status 2, an exception while loading, parsing or starting with 1, and help or a signalled stop
// with 0.
void usage() {
  std::cerr
      << "usage: pronote-sim --port P [--host 127.0.0.1] [--fixture FILE]\n"
         "  (without --fixture: " PRONOTE_SIM_DEFAULT_FIXTURE
         " when present)\n"
         "                   [--version 2024.3.9|2025.1.3|2023.0.0] [--cas] [--cas-portal]\n"
         "                   [--portal choice=links|forms,relay=auto|manual,consent,notice,code]\n"
         "                   [--fault kind[:target[:count]]]...\n"
         "fault kinds: expired suspended unavailable busy rate-limit access-denied\n"
         "             server-error signature-error slow[=ms] cut stall\n"
         "targets: page, function (default) or a function name\n"
         "without --fixture: " PRONOTE_SIM_DEFAULT_FIXTURE " when present\n";
}

}  // namespace

int main(int argc, char** argv) {
  // Stays -1 when --port is absent, so the range check further down also catches the missing
  // option. Port 0 passes that check.
  int port = -1;
  std::string host = "127.0.0.1";
  std::string fixturePath;
  std::string version;
  bool cas = false;
  bool casPortal = false;
  std::string portal;
  std::vector<std::string> faults;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Advances i itself, so the loop does not read the value again as an option. The next argument
    // is taken whatever it looks like: "--host --cas" makes the host "--cas".
    auto next = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::cerr << "pronote-sim: " << a << " needs a value\n";
        std::exit(2);
      }
      return argv[++i];
    };
    if (a == "--port") {
      try {
        port = std::stoi(next());
      } catch (const std::exception&) {
        std::cerr << "pronote-sim: --port needs a number\n";
        return 2;
      }
    } else if (a == "--host") {
      host = next();
    } else if (a == "--fixture") {
      fixturePath = next();
    } else if (a == "--version") {
      version = next();
    } else if (a == "--cas") {
      cas = true;
    } else if (a == "--cas-portal") {
      cas = true;
      casPortal = true;
    } else if (a == "--portal") {
      cas = true;
      portal = next();
    } else if (a == "--fault") {
      faults.push_back(next());
    } else if (a == "--help" || a == "-h") {
      usage();
      return 0;
    } else {
      std::cerr << "pronote-sim: unknown option " << a << "\n";
      usage();
      return 2;
    }
  }
  if (port < 0 || port > 65535) {
    usage();
    return 2;
  }
  try {
    // An explicit --fixture wins over the default file, and the built-in demo serves only when
    // neither is there.
    if (fixturePath.empty() && std::filesystem::exists(PRONOTE_SIM_DEFAULT_FIXTURE)) {
      fixturePath = PRONOTE_SIM_DEFAULT_FIXTURE;
    }
    pronote_sim::Fixture fixture = fixturePath.empty()
                                       ? pronote_sim::Fixture::demo()
                                       : pronote_sim::Fixture::fromFile(fixturePath);
    if (!version.empty()) {
      fixture.version = pronote_sim::Version::parse(version);
    }
    // The flag can only switch CAS on; without it the fixture's own setting stands.
    if (cas) {
      fixture.cas = true;
    }
    if (casPortal) {
      fixture.casPortal = true;
    }
    if (!portal.empty()) {
      fixture.portal = pronote_sim::PortalOptions::parse(portal);
    }
    // Appended after the fixture's own faults, which stay in force.
    for (const auto& f : faults) {
      fixture.faults.push_back(pronote_sim::Fault::parse(f));
    }

    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    // Blocked before the server threads start, so only sigwait below sees them.
    pthread_sigmask(SIG_BLOCK, &set, nullptr);

    pronote_sim::Server server(std::move(fixture));
    int bound = server.start(port, host);
    std::string shown = host == "::1" ? "[::1]" : host;
    // Prints the port that start returned, not the one asked for. std::endl flushes, so a parent
    // process reading a pipe gets the line before sigwait blocks.
    std::cout << "listening on http://" << shown << ":" << bound << "/pronote/" << std::endl;
    int sig = 0;
    // The signal is taken here in ordinary code, not in a handler, so stop is not bound by the
    // limits on what a signal handler may call.
    sigwait(&set, &sig);
    server.stop();
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "pronote-sim: " << e.what() << "\n";
    return 1;
  }
}
