/*
 * Runs sign-ins from start to registered session. An attempt gets a session from newSession, calls
 * the matching login function, and on success goes through finish, which starts the keep-alive and
 * registers the session. For the credentials and CAS logins, a SecurityError goes to raisePending
 * instead, which stores the session in pending_ and throws an error carrying its id;
 * nativeCompleteSecurity later takes that id and carries on to finish. pending_ is shared between
 * threads and is touched only under pendingMutex_, which is not held while login requests run.
 */
#include "core/pronote/native_auth.hpp"

#include "core/common/log.hpp"
#include "core/pronote/auth.hpp"

namespace ardelle::pronote {
namespace {

constexpr const char* kDeviceName = "Ardelle";

// Gives an empty string when the session or its user is null, so callers that know a username can
// fall back on it through orElse.
std::string sessionUserName(const SessionPtr& s) {
  return s && s->user ? s->user->name : std::string();
}

std::string orElse(const std::string& value, const std::string& fallback) {
  return value.empty() ? fallback : value;
}

}  // namespace

// A null session or missing information yields an empty url rather than an error. The refreshInfo
// key is left out altogether when there is none, so a reader must test for the key.
Json toJson(const NativeLoginResult& r) {
  Json j = Json::object();
  j["url"] = r.session && r.session->information ? r.session->information->url : "";
  j["user"] = {{"name", r.user.name}, {"establishment", r.user.establishment}};
  if (r.refreshInfo) {
    j["refreshInfo"] = {{"token", r.refreshInfo->token},
                        {"username", r.refreshInfo->username},
                        {"deviceUUID", r.refreshInfo->deviceUUID},
                        {"navigatorIdentifier", r.refreshInfo->navigatorIdentifier}};
  }
  return j;
}

NativeSecurityError::NativeSecurityError(std::shared_ptr<PendingSecurity> pendingSecurity)
    : KindedError(errors::kNativeSecurityError), pending(std::move(pendingSecurity)) {}

// Extends the base rejection with plain values only. The session and the security handle stay on
// this side, and the id is what nativeCompleteSecurity needs to find them again.
Json NativeSecurityError::rejection() const {
  Json j = KindedError::rejection();
  j["pending"] = {{"id", pending->id},
                  {"shouldEnterPIN", pending->securityModal.shouldEnterPIN},
                  {"isNewDevice", pending->isNewDevice},
                  {"deviceUUID", pending->deviceUUID}};
  return j;
}

// Fills the gaps in the options once, so the other methods can use the transport maker, clock and
// random source without null checks. The registry is held as a plain pointer and not owned, so one
// passed in must outlive this object.
NativeAuth::NativeAuth(NativeAuthOptions options) : options_(std::move(options)) {
  if (!options_.makeTransport) {
    options_.makeTransport = [] { return createCookieFetcher(); };
  }
  if (!options_.clock) {
    options_.clock = systemClock();
  }
  if (!options_.random) {
    options_.random = secureRandom();
  }
  registry_ = options_.registry ? options_.registry : &SessionRegistry::instance();
}

NativeAuth& NativeAuth::instance() {
  // A function-local static is built on the first call, and the language makes that safe when
  // several threads arrive together.
  static NativeAuth auth;
  return auth;
}

// The transport is made anew per call, while the clock and random source are shared by the
// sessions this object creates.
SessionPtr NativeAuth::newSession() const {
  return createSessionHandle(options_.makeTransport(), options_.clock, options_.random);
}

// Last step of a successful sign-in. The timer holds the session only weakly, so it is the
// returned result and whatever the registry keeps that can hold the session alive. Its first tick
// comes after one full interval, not at once. profileId is set only when reconnecting with a
// token.
NativeLoginResult NativeAuth::finish(const SessionPtr& session, NativeLoginResult result,
                                     const std::optional<std::string>& profileId) {
  startPresenceInterval(session, options_.presenceInterval);
  result.session = session;
  registry_->registerSession(session, result.user.name, result.user.establishment, profileId);
  return result;
}

// Never returns: it stores the half-finished attempt, then throws. The record is in the map before
// the throw, so the id is already usable when the caller sees the error. Map and error share one
// record, so the error stays readable after the entry is erased.
void NativeAuth::raisePending(const SessionPtr& session, SecurityHandle handle,
                              const std::string& deviceUUID, bool isNewDevice) {
  auto pending = std::make_shared<PendingSecurity>();
  pending->id = uuidV4(*options_.random);
  pending->session = session;
  pending->securityModal = std::move(handle);
  pending->deviceUUID = deviceUUID;
  pending->isNewDevice = isNewDevice;
  pending->created = options_.clock->now();
  {
    std::lock_guard lock(pendingMutex_);
    // New attempts also sweep out old ones, which keeps abandoned records from piling up without a
    // cleanup timer.
    dropExpiredLocked();
    pending_[pending->id] = pending;
  }
  throw NativeSecurityError(pending);
}

void NativeAuth::abandonSecurity(const std::string& pendingId) {
  std::lock_guard lock(pendingMutex_);
  pending_.erase(pendingId);
}

// The caller must already hold pendingMutex_; it is not recursive, so locking here would deadlock.
// The limit itself counts as expired: with 15 minutes, a record created at 10:00:00 is kept at
// 10:14:59 and dropped at 10:15:00.
void NativeAuth::dropExpiredLocked() {
  const auto now = options_.clock->now();
  std::erase_if(pending_,
                [&](const auto& e) { return now - e.second->created >= options_.pendingLifetime; });
}

// Checks the age itself because expired records stay in the map until the next sweep. The
// comparison must remain the exact opposite of the one in dropExpiredLocked.
bool NativeAuth::hasPending(const std::string& pendingId) const {
  std::lock_guard lock(pendingMutex_);
  auto it = pending_.find(pendingId);
  return it != pending_.end() &&
         options_.clock->now() - it->second->created < options_.pendingLifetime;
}

NativeLoginResult NativeAuth::nativeLoginCredentials(const std::string& url,
                                                     const std::string& username,
                                                     const std::string& password,
                                                     const std::optional<std::string>& deviceUUID) {
  // An absent and an empty UUID both mean a new device, which then gets a fresh random UUID. The
  // same id goes into the login, the pending record and the refresh info, so they all name one
  // device.
  const bool known = deviceUUID.has_value() && !deviceUUID->empty();
  const std::string device = known ? *deviceUUID : uuidV4(*options_.random);
  log::info("[nativeAuth] loginCredentials (web session) for " + url +
            (known ? " (known device)" : " (new device)"));
  SessionPtr session = newSession();
  LoginResult login;
  try {
    CredentialsLogin o;
    o.url = url;
    o.username = username;
    o.password = password;
    o.deviceUUID = device;
    o.deviceAlreadyRegistered = known;
    login = loginCredentials(*session, o);
  } catch (SecurityError& e) {
    // The handle can be moved because the exception is caught by non-const reference. raisePending
    // does not return, so the code below runs only after a completed login.
    raisePending(session, std::move(e.handle), device, !known);
  }
  NativeLoginResult result;
  result.user.name = orElse(sessionUserName(session), username);
  // Without a token there is nothing to reconnect with later, so refreshInfo stays unset and
  // toJson omits it.
  if (login.token) {
    result.refreshInfo = RefreshInfo{*login.token, orElse(login.username, username), device,
                                     login.navigatorIdentifier};
  }
  result = finish(session, std::move(result), std::nullopt);
  log::info("[nativeAuth] loginCredentials OK, user: " + result.user.name);
  return result;
}

namespace {

// Shared by both CAS logins. They are given no username, so the name has no fallback here, but the
// navigator identifier falls back to the one that was sent with the login.
NativeLoginResult casResult(const SessionPtr& session, const LoginResult& login,
                            const std::string& deviceUUID, const std::string& usedNavigator) {
  NativeLoginResult result;
  result.user.name = sessionUserName(session);
  result.refreshInfo = RefreshInfo{login.token.value_or(""), login.username, deviceUUID,
                                   orElse(login.navigatorIdentifier, usedNavigator)};
  return result;
}

std::string first(const std::string& s, size_t n) { return s.substr(0, std::min(n, s.size())); }

}  // namespace

NativeLoginResult NativeAuth::nativeLoginWithCAS(
    const std::string& url, const std::string& page, const std::string& deviceUUID,
    bool knownDevice, const std::optional<std::string>& navigatorIdentifier) {
  // A missing or empty identifier is replaced by a random one, fixed before the login so that
  // casResult can report the same value.
  const std::string navigator = navigatorIdentifier && !navigatorIdentifier->empty()
                                    ? *navigatorIdentifier
                                    : uuidV4(*options_.random);
  std::string address = url;
  // Strips all trailing slashes, so "a/b//" becomes "a/b". The empty check comes first because
  // back() on an empty string is undefined; an address made only of slashes ends up empty.
  while (!address.empty() && address.back() == '/') {
    address.pop_back();
  }
  log::info("[nativeAuth] loginCASFromHTML (web session) for " + address +
            (knownDevice ? " (known device)" : " (new device)") +
            " navId: " + first(navigator, 16));
  SessionPtr session = newSession();
  LoginResult login;
  try {
    CasPageLogin o;
    o.page = page;
    o.url = address;
    o.deviceUUID = deviceUUID;
    o.navigatorIdentifier = navigator;
    o.deviceAlreadyRegistered = knownDevice;
    login = loginCASFromHTML(*session, o);
  } catch (SecurityError& e) {
    log::warn(std::string("[nativeAuth] loginCASFromHTML error: ") + e.what());
    // The NativeSecurityError thrown from here is not caught by the handler below, since handlers
    // of one try block do not cover each other. It goes straight to the caller.
    raisePending(session, std::move(e.handle), deviceUUID, !knownDevice);
  } catch (const std::exception& e) {
    log::warn(std::string("[nativeAuth] loginCASFromHTML error: ") + e.what());
    throw;
  }
  NativeLoginResult result = finish(session, casResult(session, login, deviceUUID, navigator), {});
  log::info("[nativeAuth] loginCASFromHTML OK, user: " + result.user.name);
  return result;
}

// Follows the same path as nativeLoginWithCAS, but starts from a ticket instead of a page and
// passes the url on unchanged.
NativeLoginResult NativeAuth::nativeLoginWithCASTicket(
    const std::string& url, const std::string& ticket, const std::string& deviceUUID,
    bool knownDevice, const std::optional<std::string>& navigatorIdentifier) {
  const std::string navigator = navigatorIdentifier && !navigatorIdentifier->empty()
                                    ? *navigatorIdentifier
                                    : uuidV4(*options_.random);
  log::info("[nativeAuth] loginCAS (web session) for " + url +
            (knownDevice ? " (known device)" : " (new device)") +
            " navId: " + first(navigator, 16) + " ticket: " + log::presence(ticket));
  SessionPtr session = newSession();
  LoginResult login;
  try {
    CasTicketLogin o;
    o.url = url;
    o.identifiant = ticket;
    o.deviceUUID = deviceUUID;
    o.deviceAlreadyRegistered = knownDevice;
    o.navigatorIdentifier = navigator;
    login = loginCAS(*session, o);
  } catch (SecurityError& e) {
    log::warn(std::string("[nativeAuth] loginCAS error: ") + e.what());
    raisePending(session, std::move(e.handle), deviceUUID, !knownDevice);
  } catch (const std::exception& e) {
    log::warn(std::string("[nativeAuth] loginCAS error: ") + e.what());
    throw;
  }
  NativeLoginResult result = finish(session, casResult(session, login, deviceUUID, navigator), {});
  log::info("[nativeAuth] loginCAS OK, user: " + result.user.name);
  return result;
}

// Has no handler for a security step: a SecurityError leaves as it is and no pending record is
// made. The refresh info is built from what the login returned, not from the token passed in.
NativeLoginResult NativeAuth::nativeReconnectToken(const std::string& url,
                                                   const std::string& username,
                                                   const std::string& token,
                                                   const std::string& deviceUUID,
                                                   const std::string& profileId) {
  log::info("[nativeAuth] reconnectToken (web session) for " + url +
            " token: " + log::presence(token));
  SessionPtr session = newSession();
  TokenLogin o;
  o.url = url;
  o.username = username;
  o.token = token;
  o.deviceUUID = deviceUUID;
  const LoginResult login = loginToken(*session, o);
  NativeLoginResult result;
  result.user.name = orElse(sessionUserName(session), username);
  result.refreshInfo = RefreshInfo{login.token.value_or(""), orElse(login.username, username),
                                   deviceUUID, login.navigatorIdentifier};
  result = finish(session, std::move(result), profileId);
  log::info("[nativeAuth] reconnectToken OK, user: " + result.user.name);
  return result;
}

NativeLoginResult NativeAuth::nativeCompleteSecurity(const std::string& pendingId,
                                                     const std::optional<std::string>& pin) {
  std::shared_ptr<PendingSecurity> pending;
  {
    std::lock_guard lock(pendingMutex_);
    // Sweeping before the lookup makes an expired id fail exactly like an unknown one.
    dropExpiredLocked();
    auto it = pending_.find(pendingId);
    if (it == pending_.end()) {
      throw PendingSecurityMissingError();
    }
    // Taken out while it runs, so that two completions cannot interleave.
    pending = it->second;
    pending_.erase(it);
  }
  log::info(std::string("[nativeAuth] completeSecurity — ") +
            (pin ? "entering PIN" : "soft security (no PIN)"));
  PronoteSession& session = *pending->session;
  LoginResult login;
  try {
    // Only a device not yet known is announced by name, and this comes before the save below.
    if (pending->isNewDevice) {
      securitySource(session, kDeviceName);
    }
    const std::string navigator =
        session.instance ? session.instance->navigatorIdentifier : std::string();
    SecurityChoices choices;
    choices.pin = pin;
    // Adds up to 8 characters of the navigator identifier, or of the device UUID if that is empty,
    // to tell devices apart: "1234abcd-55" gives "Ardelle 1234abcd".
    choices.deviceName = std::string(kDeviceName) + " " +
                         first(navigator.empty() ? pending->deviceUUID : navigator, 8);
    securitySave(session, pending->securityModal, choices);
    // A reference into the pending record, valid because the local shared pointer keeps the record
    // alive although the map no longer holds it.
    const auto& ctx = pending->securityModal.context;
    login = finishLoginManually(session, ctx.authentication, ctx.identity, ctx.initialUsername);
  } catch (...) {
    std::lock_guard lock(pendingMutex_);
    // The creation time is left alone, so a retry does not extend the wait: with 15 minutes, a
    // failure at minute 14 leaves one minute. Catching everything matters, as the record was
    // already taken out of the map.
    pending_.emplace(pending->id, pending);  // the teacher may try again
    throw;
  }
  NativeLoginResult result;
  result.user.name = sessionUserName(pending->session);
  result.refreshInfo = RefreshInfo{login.token.value_or(""), login.username, pending->deviceUUID,
                                   login.navigatorIdentifier};
  result = finish(pending->session, std::move(result), std::nullopt);
  log::info("[nativeAuth] completeSecurity OK, user: " + result.user.name);
  return result;
}

void NativeAuth::nativeLogout() {
  {
    // Signing out ends every attempt, finished or not.
    std::lock_guard lock(pendingMutex_);
    // Waiting sessions have not been through finish and so are not registered by it; clearing the
    // registry alone would leave them here. The lock is released before the registry is cleared,
    // so the two are never held up by each other.
    pending_.clear();
  }
  registry_->clearSessions();
}

}  // namespace ardelle::pronote
