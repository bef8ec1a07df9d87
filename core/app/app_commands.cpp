#include "core/app/app_commands.hpp"

#include <stdexcept>

#include "core/app/secrets.hpp"
#include "core/app/settings.hpp"
#include "core/app/vault.hpp"
#include "core/common/error_kinds.hpp"
#include "core/common/json_parse.hpp"

namespace ardelle::app {

using bridge::ArgSpec;
using bridge::ArgType;
using bridge::CallContext;
using bridge::access::kCore;

namespace {

// The vault commands take the names of the vault's own interface (`payload`,
// `code`); `plaintext` (the payload's JSON text) and `pin` are accepted too.
std::string codeOf(const char* command, const Json& args) {
  auto code = bridge::optString(args, "code");
  if (!code) {
    code = bridge::optString(args, "pin");
  }
  if (!code) {
    throw std::invalid_argument(std::string(command) + ": missing argument `code`");
  }
  return *code;
}

Json payloadOf(const Json& args) {
  if (args.contains("payload") && !args.at("payload").is_null()) {
    return args.at("payload");
  }
  auto text = bridge::optString(args, "plaintext");
  if (!text) {
    throw std::invalid_argument("vault_seal: missing argument `payload`");
  }
  // Opening parses the sealed text; refusing now keeps a record from being
  // sealed that could never be opened (nor one nested deep enough to hurt).
  try {
    return parseJsonLimited(*text);
  } catch (const JsonInputError&) {
    throw std::invalid_argument("vault_seal: argument `plaintext` is not JSON text");
  }
}

}  // namespace

void registerAppCommands(bridge::CommandTable& table) {
  table.add({"app_settings",
             {},
             [](const Json&, const CallContext&) { return toJson(appSettings()); },
             kCore});
  // The error kinds the page may receive, so its own list can be checked.
  table.add({"app_error_kinds",
             {},
             [](const Json&, const CallContext&) { return errors::catalogue(); },
             kCore});

  table.add({"secret_protect",
             {{"value", ArgType::String}},
             [](const Json& args, const CallContext&) {
               return Json(secretProtector().protect(args.at("value").get<std::string>()));
             },
             kCore});
  table.add({"secret_reveal",
             {{"value", ArgType::String}},
             [](const Json& args, const CallContext&) {
               return Json(secretProtector().reveal(args.at("value").get<std::string>()));
             },
             kCore});

  table.add({"vault_seal",
             {{"payload", ArgType::Any, true},
              {"plaintext", ArgType::String, true},
              {"code", ArgType::String, true},
              {"pin", ArgType::String, true}},
             [](const Json& args, const CallContext&) {
               return sealAutomation(payloadOf(args), codeOf("vault_seal", args));
             },
             kCore});
  table.add({"vault_open",
             {{"record", ArgType::Object},
              {"code", ArgType::String, true},
              {"pin", ArgType::String, true}},
             [](const Json& args, const CallContext&) {
               return openAutomation(args.at("record"), codeOf("vault_open", args));
             },
             kCore});
}

}  // namespace ardelle::app
