/*
 * Keeps commands by name and puts a call through a fixed row of gates before its body: known name,
 * permitted caller, arguments that are an object or null, then each declared argument present and
 * of its type. dispatch asks check for a refusal text first, and only then runs the handler and
 * turns whatever it throws into a Reply. Refusals are plain strings, while most failures of a body
 * become a {kind, message} object. The table has no lock, so every add must be finished before
 * other threads start to read it.
 */
#include "core/bridge/command_table.hpp"

#include <exception>
#include <limits>
#include <stdexcept>
#include <string>

#include "core/common/errors.hpp"
#include "core/common/log.hpp"

namespace ardelle::bridge {
namespace {

const char* typeText(ArgType t) {
  switch (t) {
    case ArgType::String:
      return "a string";
    case ArgType::Boolean:
      return "a boolean";
    case ArgType::Integer:
      return "an integer";
    case ArgType::UInt32:
      return "an unsigned 32-bit integer";
    case ArgType::Number:
      return "a number";
    case ArgType::Object:
      return "an object";
    case ArgType::Array:
      return "an array";
    case ArgType::StringList:
      return "a list of strings";
    case ArgType::HeaderPairs:
      return "a list of [name, value] string pairs";
    case ArgType::Any:
      return "a JSON value";
  }
  return "a value";
}

bool matches(ArgType t, const Json& v) {
  switch (t) {
    case ArgType::String:
      return v.is_string();
    case ArgType::Boolean:
      return v.is_boolean();
    case ArgType::Integer:
      return v.is_number_integer();
    case ArgType::UInt32:
      // Unsigned values are compared at their full 64 bits; numbers stored as signed take the
      // branch below, where -1 fails the lower bound. 4294967295 passes and 4294967296 fails in
      // both.
      if (v.is_number_unsigned()) {
        return v.get<std::uint64_t>() <= std::numeric_limits<std::uint32_t>::max();
      }
      if (v.is_number_integer()) {
        auto n = v.get<std::int64_t>();
        return n >= 0 && n <= std::numeric_limits<std::uint32_t>::max();
      }
      return false;
    case ArgType::Number:
      return v.is_number();
    case ArgType::Object:
      return v.is_object();
    case ArgType::Array:
      return v.is_array();
    case ArgType::StringList:
      if (!v.is_array()) {
        return false;
      }
      // An empty array never enters the loop and so counts as a valid list, here and for the
      // header pairs.
      for (const auto& e : v) {
        if (!e.is_string()) {
          return false;
        }
      }
      return true;
    case ArgType::HeaderPairs:
      if (!v.is_array()) {
        return false;
      }
      for (const auto& e : v) {
        // The size test must come before the element reads: on a const array, e[1] of a
        // one-element pair such as ["a"] would be undefined behaviour.
        if (!e.is_array() || e.size() != 2 || !e[0].is_string() || !e[1].is_string()) {
          return false;
        }
      }
      return true;
    case ArgType::Any:
      return true;
  }
  return false;
}

// Origin's values are the same single bits as the access constants, so the cast is the whole
// mapping. EntWindow is 2, and 2 & kCore (5) is 0, which is a refusal.
unsigned bitFor(Origin o) { return static_cast<unsigned>(o); }

// "command `x` failed: <text>", or without the text when there is none.
std::string describe(const std::string& name, const std::exception& e) {
  const std::string what = e.what();
  return "command `" + name + "` failed" + (what.empty() ? std::string() : ": " + what);
}

}  // namespace

// The check comes before the insert, so a throw leaves the first registration as it was.
void CommandTable::add(Command command) {
  // Two modules claiming one name would silently replace a command: refused
  // at start-up instead.
  if (commands_.contains(command.name)) {
    throw std::logic_error("command `" + command.name + "` is registered twice");
  }
  auto name = command.name;
  commands_[name] = std::move(command);
}

// The pointer stays valid across later add calls, because std::map does not move its nodes.
const Command* CommandTable::find(const std::string& name) const {
  auto it = commands_.find(name);
  return it == commands_.end() ? nullptr : &it->second;
}

// One shared bit is enough to be listed, and the map's order makes the result sorted by name.
std::vector<std::string> CommandTable::names(unsigned allowedFor) const {
  std::vector<std::string> out;
  for (const auto& [name, c] : commands_) {
    if ((c.allowed & allowedFor) != 0) {
      out.push_back(name);
    }
  }
  return out;
}

std::optional<std::string> CommandTable::check(Origin origin, const std::string& name,
                                               const Json& args) const {
  const Command* c = find(name);
  if (c == nullptr) {
    return "unknown command `" + name + "`";
  }
  // Tested before the arguments, so a caller without access gets this text whatever it sent along.
  if ((c->allowed & bitFor(origin)) == 0) {
    return "command `" + name + "` is not allowed here";
  }
  if (!args.is_object() && !args.is_null()) {
    return "command `" + name + "`: arguments must be an object";
  }
  // Only declared arguments are looked at; others reach the handler unchecked. The first mismatch
  // in declaration order decides the text.
  for (const auto& spec : c->args) {
    const bool present = args.is_object() && args.contains(spec.name);
    // Null counts as missing except for ArgType::Any, so an optional null skips the type test.
    // `present` has to be tested first, since at() throws for an absent key or when args itself is
    // null.
    if (!present || (args.at(spec.name).is_null() && spec.type != ArgType::Any)) {
      if (spec.optional) {
        continue;
      }
      return "command `" + name + "`: missing argument `" + spec.name + "`";
    }
    const Json& v = args.at(spec.name);
    if (!matches(spec.type, v)) {
      return "command `" + name + "`: argument `" + spec.name + "` must be " + typeText(spec.type);
    }
  }
  return std::nullopt;
}

Reply CommandTable::dispatch(Origin origin, const std::string& name, const Json& args,
                             EventSink& events) const {
  if (auto refusal = check(origin, name, args)) {
    log::debug("[bridge] refused: " + *refusal);
    return {false, *refusal};
  }
  // check gave no refusal, so the name is known and find cannot return null here.
  const Command& c = *find(name);
  // Stands in for null arguments, so a handler receives an object in either case.
  static const Json kEmpty = Json::object();
  // The clauses are tried from top to bottom. Json::exception and std::logic_error both derive
  // from std::exception, so moving that clause above them would lose their kind and put the JSON
  // library's text into the reply.
  try {
    CallContext ctx{origin, events};
    return {true, c.handler(args.is_null() ? kEmpty : args, ctx)};
  } catch (const RejectableError& e) {
    return {false, e.rejection()};
  } catch (const PlainTextError& e) {
    return {false, std::string(e.what())};
  } catch (const Json::exception& e) {
    // The JSON library's texts quote the input they choked on, which may be a
    // decrypted answer or a secret: only its error number is kept.
    log::debug("[bridge] " + name + ": JSON error " + std::to_string(e.id));
    return {false, KindedError(errors::kMalformedDataError,
                               "command `" + name + "` met malformed JSON data")
                       .rejection()};
  } catch (const std::logic_error& e) {
    // std::invalid_argument, std::out_of_range and the like: input that does
    // not fit, described by the core's own text.
    return {false, KindedError(errors::kMalformedDataError, describe(name, e)).rejection()};
  } catch (const std::exception& e) {
    return {false, KindedError(errors::kInternalError, describe(name, e)).rejection()};
  } catch (...) {
    // A thrown value that is no std::exception, such as an int, has no text to add.
    return {false,
            KindedError(errors::kInternalError, "command `" + name + "` failed").rejection()};
  }
}

// Absent, null and wrongly typed values all give nullopt, so the caller cannot tell them apart.
std::optional<std::string> optString(const Json& args, const char* name) {
  if (!args.is_object() || !args.contains(name) || !args.at(name).is_string()) {
    return std::nullopt;
  }
  return args.at(name).get<std::string>();
}

std::optional<std::int64_t> optInt(const Json& args, const char* name) {
  if (!args.is_object() || !args.contains(name) || !args.at(name).is_number_integer()) {
    return std::nullopt;
  }
  return args.at(name).get<std::int64_t>();
}

std::optional<bool> optBool(const Json& args, const char* name) {
  if (!args.is_object() || !args.contains(name) || !args.at(name).is_boolean()) {
    return std::nullopt;
  }
  return args.at(name).get<bool>();
}

}  // namespace ardelle::bridge
