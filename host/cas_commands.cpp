#include "host/cas_commands.hpp"

#include <utility>

#include "core/common/log.hpp"
#include "host/cas_attempts.hpp"

namespace ardelle::host {
namespace {

using bridge::ArgType;
using bridge::CallContext;
using bridge::Command;
using bridge::access::kEnt;
using bridge::access::kMain;

std::string str(const Json& args, const char* name) { return args.at(name).get<std::string>(); }

// Text from a remote page goes into the log on one line: a line feed in it
// could otherwise write a line that looks like the host's own.
std::string oneLine(std::string text) {
  for (char& c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
      c = ' ';
    }
  }
  return text;
}

std::string signatureOf(const Json& step) {
  if (step.is_object()) {
    auto it = step.find("signature");
    if (it != step.end() && it->is_string()) {
      return oneLine(it->get<std::string>());
    }
  }
  return "(none)";
}

}  // namespace

void registerCasCommands(bridge::CommandTable& table, CasWindowHost& host,
                         std::uint64_t (*callingWindow)(), bool automation) {
  table.add(Command{"open_cas_webview",
                    {{"pronoteUrl", ArgType::String},
                     {"incognito", ArgType::Boolean},
                     {"initScript", ArgType::String}},
                    [&host](const Json& a, const CallContext&) {
                      const std::string start = casStartUrl(str(a, "pronoteUrl"));
                      const bool incognito = a.at("incognito").get<bool>();
                      const std::string script = str(a, "initScript");
                      log::info("[CAS] open_cas_webview called. start_url=" + start +
                                ", incognito=" + (incognito ? "true" : "false") +
                                ", script_len=" + std::to_string(script.size()));
                      host.open(start, incognito, script);
                      return Json();
                    },
                    kMain});

  table.add(Command{"show_cas_webview",
                    {},
                    [&host](const Json&, const CallContext&) {
                      log::info("[CAS] show_cas_webview called");
                      host.show();
                      return Json();
                    },
                    kMain | kEnt});

  table.add(Command{"cas_webview_log",
                    {{"message", ArgType::String}},
                    [](const Json& a, const CallContext& ctx) {
                      const std::string message = str(a, "message");
                      log::info("[CAS WebView] " + oneLine(message));
                      ctx.events.emit("cas-webview-log", message);
                      return Json();
                    },
                    kEnt});

  // The step carries what the teacher typed: only its signature is logged.
  table.add(Command{"cas_form_captured",
                    {{"step", ArgType::Any}},
                    [](const Json& a, const CallContext& ctx) {
                      const Json& step = a.at("step");
                      log::info("[CAS] Form step captured: " + signatureOf(step));
                      ctx.events.emit("cas-form-captured", step);
                      return Json();
                    },
                    kEnt});

  table.add(Command{"cas_replay_failed",
                    {{"reason", ArgType::String}},
                    [](const Json& a, const CallContext& ctx) {
                      const std::string reason = str(a, "reason");
                      log::warn("[CAS] Replay failed: " + oneLine(reason));
                      ctx.events.emit("cas-replay-failed", reason);
                      return Json();
                    },
                    kEnt});

  // A capture ends the attempt: the window host emits it as the calling
  // window's one result and closes that window. Only its length is logged.
  auto capture = [&](const char* name, const char* arg, const char* what,
                     Json (*result)(const std::string&)) {
    table.add(Command{name,
                      {{arg, ArgType::String}},
                      [&host, callingWindow, arg, what, result](const Json& a, const CallContext&) {
                        const std::string value = str(a, arg);
                        log::info(std::string("[CAS] ") + what +
                                  " captured, length=" + std::to_string(value.size()));
                        host.finish(callingWindow(), result(value));
                        return Json();
                      },
                      kEnt});
  };
  capture("cas_ticket_captured", "ticket", "CAS ticket", &casTicketResult);
  capture("cas_session_captured", "html", "Session HTML", &casSessionResult);

  if (automation) {
    table.add(Command{kCasAutomationCommand,
                      {{"script", ArgType::String, true}, {"close", ArgType::Boolean, true}},
                      [&host](const Json& a, const CallContext&) {
                        return host.inspect(bridge::optString(a, "script"),
                                            bridge::optBool(a, "close").value_or(false));
                      },
                      kMain});
  }
}

}  // namespace ardelle::host
