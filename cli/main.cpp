// ardelle-cli: the core's command table over JSON lines.
//   in:  {"id":1,"cmd":"raw_fetch","args":{...}}
//   out: {"id":1,"ok":<result>}  or  {"id":1,"error":<rejection>}
// Requests are answered one at a time, in order, by one process, so sessions
// and stores persist across lines. Events are written as {"event":..,"payload":..}.
#include <cstdio>
#include <cstring>
#include <iostream>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

#include <unistd.h>

#include "cli/plain_commands.hpp"
#include "core/bridge/call_message.hpp"
#include "core/bridge/command_table.hpp"
#include "core/common/log.hpp"
#include "core/store/data_directory.hpp"

namespace {

std::mutex& outMutex() {
  static std::mutex m;  // stdout is shared with events raised by timers
  return m;
}

void writeLine(const ardelle::Json& j) {
  std::lock_guard lock(outMutex());
  std::string s = j.dump(-1, ' ', false, ardelle::Json::error_handler_t::replace);
  std::fwrite(s.data(), 1, s.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

class PrintingSink final : public ardelle::bridge::EventSink {
 public:
  void emit(const std::string& event, const ardelle::Json& payload) override {
    writeLine({{"event", event}, {"payload", payload}});
  }
};

}  // namespace

int main(int argc, char** argv) {
  using ardelle::Json;
  using namespace ardelle::bridge;
  ardelle::log::configureFromEnvironment();
  // An older version, or the user, may have left the data directory open to others.
  ardelle::store::tightenDataDirectory();
  CommandTable table;
  registerCoreCommands(table);

  if (argc > 1 && std::strcmp(argv[1], "--list") == 0) {
    for (const auto& n : table.names(access::kCli)) {
      std::printf("%s\n", n.c_str());
    }
    return 0;
  }
  if (argc > 1 && ardelle::cli::isPlainCommand(argv[1])) {
    ardelle::cli::Console console{std::cin, std::cout, std::cerr, isatty(STDIN_FILENO) == 1};
    return ardelle::cli::runPlainCommand(std::vector<std::string>(argv + 1, argv + argc), table,
                                         console);
  }
  if (argc > 1) {
    const bool help = std::strcmp(argv[1], "--help") == 0;
    std::fprintf(help ? stdout : stderr,
                 "usage: ardelle-cli [--list]  (JSON requests on standard input)\n"
                 "       ardelle-cli timetable|grades|sign-in [options]  (--help for each)\n");
    return help ? 0 : 2;
  }

  PrintingSink sink;
  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.find_first_not_of(" \t\r") == std::string::npos) {
      continue;
    }
    auto read = readCallMessage(line);
    if (auto* refusal = std::get_if<CallRefusal>(&read)) {
      writeLine({{"id", refusal->id}, {"error", refusal->reason}});
      continue;
    }
    auto& call = std::get<CallMessage>(read);
    Reply r = table.dispatch(Origin::Cli, call.cmd, call.args, sink);
    if (r.ok) {
      writeLine({{"id", call.id}, {"ok", r.value}});
    } else {
      writeLine({{"id", call.id}, {"error", r.value}});
    }
  }
  return 0;
}
