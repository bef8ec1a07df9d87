#pragma once
// The table of commands the page (and ardelle-cli) may call. Arguments are
// checked against each command's declared argument list before its body runs;
// the dispatcher never lets an exception escape and always answers.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/common/json.hpp"

namespace ardelle::bridge {

// Who is calling: the app page of the main window, a page of the ENT window,
// or the headless ardelle-cli.
enum class Origin : std::uint8_t { MainWindow = 1, EntWindow = 2, Cli = 4 };

namespace access {
inline constexpr unsigned kMain = 1;
inline constexpr unsigned kEnt = 2;
inline constexpr unsigned kCli = 4;
inline constexpr unsigned kCore = kMain | kCli;  // every non-window command
}  // namespace access

enum class ArgType : std::uint8_t {
  String,
  Boolean,
  Integer,  // any integer that fits in int64
  UInt32,   // 0 .. 4294967295
  Number,
  Object,
  Array,
  StringList,   // array of strings
  HeaderPairs,  // array of [string, string]
  Any,          // any JSON value (including null)
};

struct ArgSpec {
  std::string name;
  ArgType type = ArgType::Any;
  // An optional argument may be absent or null; a required one must be present
  // and not null (except ArgType::Any, which only must be present).
  bool optional = false;
};

// Receives events emitted by command bodies and the core's timers; the host
// broadcasts them to every window, the CLI prints them.
class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual void emit(const std::string& event, const Json& payload) = 0;
};

struct CallContext {
  Origin origin;
  EventSink& events;
};

using Handler = std::function<Json(const Json& args, const CallContext& ctx)>;

struct Command {
  std::string name;
  std::vector<ArgSpec> args;
  Handler handler;
  unsigned allowed = access::kCore;
};

struct Reply {
  bool ok = false;
  Json value;  // the result when ok, otherwise the rejection (a string or an object)
};

class CommandTable {
 public:
  void add(Command command);
  [[nodiscard]] const Command* find(const std::string& name) const;
  [[nodiscard]] std::vector<std::string> names(unsigned allowedFor = access::kMain | access::kEnt |
                                                                     access::kCli) const;

  // Checks origin and arguments, then runs the body. Never throws.
  [[nodiscard]] Reply dispatch(Origin origin, const std::string& name, const Json& args,
                               EventSink& events) const;

  // The refusal text for a call, or nullopt when the call may run.
  [[nodiscard]] std::optional<std::string> check(Origin origin, const std::string& name,
                                                 const Json& args) const;

 private:
  std::map<std::string, Command> commands_;
};

// Readers for validated arguments.
std::optional<std::string> optString(const Json& args, const char* name);
std::optional<std::int64_t> optInt(const Json& args, const char* name);
std::optional<bool> optBool(const Json& args, const char* name);

// Registers every non-window command of the core (core/core_commands.cpp).
void registerCoreCommands(CommandTable& table);

// An event sink that drops everything.
class NullEventSink final : public EventSink {
 public:
  void emit(const std::string& /*event*/, const Json& /*payload*/) override {}
};

}  // namespace ardelle::bridge
