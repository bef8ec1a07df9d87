#pragma once
// One table from function name to handler; each area of the instance
// registers its functions from its own file.
#include <functional>
#include <map>
#include <stdexcept>
#include <string>

#include "sim/wire.hpp"

namespace pronote_sim {

class Instance;
struct SessionState;

struct CallContext {
  Instance& instance;
  SessionState& session;  // locked for the whole call
  const Json& data;       // the request's data member (an object)
  const Json& signature;  // the request's signature member (an object)
  const std::string& function;
};

// A refusal the way the instance words it.
struct FunctionFailure : std::runtime_error {
  enum class Kind {
    Signature,     // decoded answer whose signature carries Erreur/MessageErreur
    ServerError,   // top-level Erreur {Titre}
    AccessDenied,  // "Accès refusé" page
  };
  FunctionFailure(Kind k, const std::string& message) : std::runtime_error(message), kind(k) {}
  Kind kind;
};

using FunctionHandler = std::function<Json(CallContext&)>;

struct FunctionSpec {
  FunctionHandler handler;
  bool needsSignIn = true;
};

class FunctionTable {
 public:
  void add(const std::string& name, FunctionSpec spec) { table_[name] = std::move(spec); }
  [[nodiscard]] const FunctionSpec* find(const std::string& name) const {
    auto it = table_.find(name);
    return it == table_.end() ? nullptr : &it->second;
  }

 private:
  std::map<std::string, FunctionSpec> table_;
};

// Reads an object member that must be present; a FunctionFailure otherwise.
const Json& required(const Json& obj, const char* name);

void registerSessionFunctions(FunctionTable& table);
void registerTimetableFunctions(FunctionTable& table);
void registerGradebookFunctions(FunctionTable& table);
void registerLessonBookFunctions(FunctionTable& table);
void registerAttendanceFunctions(FunctionTable& table);
void registerMessagingFunctions(FunctionTable& table);

}  // namespace pronote_sim
