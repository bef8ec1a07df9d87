/*
 * Binds command names to the sign-in, session and address functions. A command reads its arguments
 * from JSON, calls NativeAuth, the session registry or a bootstrap function, and returns JSON, or
 * null when there is nothing to report. Failures are not caught here, so exceptions leave through
 * the command body. The shared NativeAuth is built with default options and so registers into the
 * same SessionRegistry that the session commands use.
 */
#include "core/pronote/pronote_commands.hpp"

#include "core/app/settings.hpp"
#include "core/pronote/bootstrap.hpp"
#include "core/pronote/native_auth.hpp"

namespace ardelle::pronote {
namespace {

using bridge::ArgSpec;
using bridge::ArgType;
using bridge::CallContext;

// For required arguments only: at() throws when the key is missing. Optional ones go through
// optStr, which can express absence.
std::string str(const Json& args, const char* name) { return args.at(name).get<std::string>(); }

std::optional<std::string> optStr(const Json& args, const char* name) {
  return bridge::optString(args, name);
}

// Wraps a body that needs only the arguments into the two-parameter form the table takes, dropping
// the call context, and gives the command the kCore access level. A command that needs its context
// has to be added to the table directly.
void add(bridge::CommandTable& table, const char* name, std::vector<ArgSpec> args,
         std::function<Json(const Json&)> body) {
  table.add(bridge::Command{
      name, std::move(args),
      [body = std::move(body)](const Json& a, const CallContext&) { return body(a); },
      bridge::access::kCore});
}

Json boolean(bool b) { return Json(b); }

}  // namespace

void registerPronoteCommands(bridge::CommandTable& table) {
  // The trailing true in an argument spec marks the arguments that may be absent; the body must
  // read those with an optional reader. Leaving out deviceUUID here makes the login treat the
  // device as new.
  add(table, "auth_login_credentials",
      {{"url", ArgType::String},
       {"username", ArgType::String},
       {"password", ArgType::String},
       {"deviceUUID", ArgType::String, true}},
      [](const Json& a) {
        return toJson(NativeAuth::instance().nativeLoginCredentials(
            str(a, "url"), str(a, "username"), str(a, "password"), optStr(a, "deviceUUID")));
      });

  add(table, "auth_login_cas_html",
      {{"url", ArgType::String},
       {"html", ArgType::String},
       {"deviceUUID", ArgType::String, true},
       {"knownDevice", ArgType::Boolean, true},
       {"navigatorIdentifier", ArgType::String, true}},
      [](const Json& a) {
        // An absent deviceUUID is passed as an empty string and an absent knownDevice as false,
        // while an absent navigatorIdentifier stays absent so that the login generates one.
        return toJson(NativeAuth::instance().nativeLoginWithCAS(
            str(a, "url"), str(a, "html"), optStr(a, "deviceUUID").value_or(""),
            bridge::optBool(a, "knownDevice").value_or(false), optStr(a, "navigatorIdentifier")));
      });

  add(table, "auth_login_cas_ticket",
      {{"url", ArgType::String},
       {"ticket", ArgType::String},
       {"deviceUUID", ArgType::String, true},
       {"knownDevice", ArgType::Boolean, true},
       {"navigatorIdentifier", ArgType::String, true}},
      [](const Json& a) {
        return toJson(NativeAuth::instance().nativeLoginWithCASTicket(
            str(a, "url"), str(a, "ticket"), optStr(a, "deviceUUID").value_or(""),
            bridge::optBool(a, "knownDevice").value_or(false), optStr(a, "navigatorIdentifier")));
      });

  // The only sign-in command that takes a profile id, which goes with the session into the
  // registry. The others register theirs without one.
  add(table, "auth_reconnect_token",
      {{"url", ArgType::String},
       {"username", ArgType::String},
       {"token", ArgType::String},
       {"deviceUUID", ArgType::String},
       {"profileId", ArgType::String}},
      [](const Json& a) {
        return toJson(NativeAuth::instance().nativeReconnectToken(
            str(a, "url"), str(a, "username"), str(a, "token"), str(a, "deviceUUID"),
            str(a, "profileId")));
      });

  // The page hands back the pending record it received with the rejection.
  add(table, "auth_complete_security",
      {{"pending", ArgType::Object}, {"pin", ArgType::String, true}}, [](const Json& a) {
        // Only the id is read from the record. The session, device and new-device flag come from
        // the copy kept in NativeAuth, so changes the page makes to the other fields have no
        // effect.
        const Json& pending = a.at("pending");
        auto id = pending.find("id");
        // A missing or non-string id raises the same error as an expired one, so the page has a
        // single case to handle.
        if (id == pending.end() || !id->is_string()) {
          throw PendingSecurityMissingError();
        }
        return toJson(NativeAuth::instance().nativeCompleteSecurity(id->get<std::string>(),
                                                                    optStr(a, "pin")));
      });

  // Goes further than session_clear: it also drops the security steps still waiting in NativeAuth.
  add(table, "auth_logout", {}, [](const Json&) {
    NativeAuth::instance().nativeLogout();
    return Json();
  });

  add(table, "session_adopt_default", {{"profileId", ArgType::String}}, [](const Json& a) {
    SessionRegistry::instance().adoptDefaultSession(str(a, "profileId"));
    return Json();
  });
  add(table, "session_activate", {{"profileId", ArgType::String}}, [](const Json& a) {
    SessionRegistry::instance().activateSession(str(a, "profileId"));
    return Json();
  });
  add(table, "session_remove", {{"profileId", ArgType::String}}, [](const Json& a) {
    SessionRegistry::instance().removeSession(str(a, "profileId"));
    return Json();
  });
  // With a profile id: whether it has a session; with `any`: whether any
  // session exists; otherwise whether one is active.
  add(table, "session_has", {{"profileId", ArgType::String, true}, {"any", ArgType::Boolean, true}},
      [](const Json& a) {
        // This test comes first, so any wins when both arguments are given: with any true and a
        // profileId, the profile is ignored. An explicit false counts as absent.
        if (bridge::optBool(a, "any").value_or(false)) {
          return boolean(SessionRegistry::instance().hasAnySession());
        }
        return boolean(SessionRegistry::instance().hasSession(optStr(a, "profileId")));
      });
  // Empties the registry only; a waiting security step survives and can still be completed.
  add(table, "session_clear", {}, [](const Json&) {
    SessionRegistry::instance().clearSessions();
    return Json();
  });

  add(table, "pronote_normalize_url", {{"url", ArgType::String}}, [](const Json& a) {
    // The domain is read from the settings on each call, not captured at registration, so the
    // command works with the value current at that time.
    return Json(normalizePronoteUrl(str(a, "url"), app::appSettings().pronoteDomain));
  });
  add(table, "pronote_instance_info", {{"url", ArgType::String}}, [](const Json& a) {
    // The fetcher lives only for this call; no session is created or registered, so the command
    // works before any sign-in.
    auto fetcher = createNativeFetcher();
    const InstanceInfo info = instance(str(a, "url"), *fetcher);
    Json j = toJson(info);
    // Derived from whether a CAS address is present, which spares the page from testing for it.
    j["casActif"] = info.casURL.has_value();
    return j;
  });
  add(table, "pronote_probe_ent", {{"url", ArgType::String}}, [](const Json& a) {
    auto fetcher = createNativeFetcher();
    const EntProbe probe = probeEnt(str(a, "url"), *fetcher);
    Json j = {{"casActif", probe.casActif}, {"via", probe.via}};
    // The casURL key is added only when an address was found, so its absence, not a null, means
    // none.
    if (probe.casURL) {
      j["casURL"] = *probe.casURL;
    }
    return j;
  });
}

}  // namespace ardelle::pronote
