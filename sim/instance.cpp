/*
 * Answers HTTP requests the way a PRONOTE server and its sign-on portal do, and logs them. Loading
 * the teacher page creates a session and writes its number into the page; later calls on the
 * function channel find the session by that number. Each such call passes through session lookup,
 * envelope check, faults, decryption, the registered handler and sealing, in that order, because
 * each step fills in what the next one reads. The mutex mu_ guards the shared maps, the log and
 * the fixture, while a session's own mutex guards its keys and order counter. Where both are held,
 * the session's mutex is taken first.
 */
#include "sim/instance.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <ctime>

#include "sim/html.hpp"
#include "sim/text.hpp"

namespace pronote_sim {
namespace {

constexpr const char* kLoadBalancerCookie = "PRONOTE_LB";
constexpr auto kTicketLifetime = std::chrono::minutes(5);
constexpr std::size_t kLogLimit = 50000;

// A one-page PDF saying which period's report cards it holds.
std::string reportCardPdf(const std::string& period) {
  std::string text = "(Bulletins " + period + ") Tj";
  std::string stream = "BT /F1 18 Tf 72 720 Td " + text + " ET";
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      // The page object is one literal split over two lines.
      // NOLINTNEXTLINE(bugprone-suspicious-missing-comma)
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R /Resources << /Font << "
      "/F1 5 0 R >> >> >>",
      "<< /Length " + std::to_string(stream.size()) + " >>\nstream\n" + stream + "\nendstream",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
  // The comment of binary bytes after the header marks the file as binary,
  // as PDF writers do: a client that reads it as text breaks the file.
  std::string pdf = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    // The position is taken before the object is appended, because the cross-reference table must
    // point at the first byte of its number. The header takes 9 + 6 bytes, so the first object
    // starts at 15.
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  std::size_t xref = pdf.size();
  // The table has one entry more than there are objects, since entry 0 is the head of the free
  // list: five objects give a size of 6.
  pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (std::size_t off : offsets) {
    // The PDF format wants entries of exactly 20 bytes, which is why there is a space before the
    // line break. Offset 15 is written as 0000000015 00000 n. With the closing null the line needs
    // 21 bytes of the 24.
    char line[24];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", off);
    pdf += line;
  }
  pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) +
         " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

// Sent with status 200, so a client has to recognise an expired session by the content of the
// page.
HttpAnswer expiredPage() {
  return htmlPage(200, "PRONOTE",
                  "La page a expiré. Veuillez vous reconnecter pour continuer à utiliser PRONOTE.");
}

// The error travels as plain JSON with status 200, outside any sealed envelope.
HttpAnswer serverError(const std::string& title) {
  return jsonAnswer({{"Erreur", {{"G", 1}, {"Titre", title}}}});
}

// The whole text must be a number: "12" and "-3" are accepted, while "", "12a", " 12", "+5" and a
// value too large for long give nullopt.
std::optional<long> parseLong(std::string_view s) {
  long v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc{} || p != s.data() + s.size() || s.empty()) {
    return std::nullopt;
  }
  return v;
}

}  // namespace

namespace {

// The older switch for the portal stands for a profile choice by links and a
// self-posting relay.
PortalOptions portalOptions(const Fixture& f) {
  // The older switch counts only while the portal options are at their defaults; options set
  // explicitly win over it.
  if (f.casPortal && f.portal == PortalOptions{}) {
    PortalOptions o;
    o.choice = PortalOptions::Choice::Links;
    o.relay = PortalOptions::Relay::Auto;
    return o;
  }
  return f.portal;
}

}  // namespace

// school_ and portal_ read fixture_, so it must be initialised before them, which the order of
// declaration in the class decides. The portal hooks capture this, so they rely on the object
// staying at the same address.
Instance::Instance(Fixture fixture)
    : fixture_(std::move(fixture)),
      rsa_(1024),
      school_(fixture_.school),
      portal_(
          portalOptions(fixture_),
          EntPortal::Hooks{[this](const std::string& login, const std::string& password) {
                             return casAccount(login, password);
                           },
                           [this](const std::string& username) { return issueTicket(username); }}) {
  registerSessionFunctions(functions_);
  registerTimetableFunctions(functions_);
  registerGradebookFunctions(functions_);
  registerLessonBookFunctions(functions_);
  registerAttendanceFunctions(functions_);
  registerMessagingFunctions(functions_);
  for (const auto& f : fixture_.faults) {
    faults_.add(f);
  }
  // The school lives on in school_; keeping a second copy would only slow
  // down every fixture() read.
  fixture_.school = Json();
  // Runs after the school has taken over its data, so the name from the fixture replaces any
  // establishment found there.
  school_.with([&](Json& s) { s["establishment"] = fixture_.establishment; });
}

// Returns a copy, so a caller can go on reading it without the lock while updateFixture changes
// the original.
Fixture Instance::fixture() const {
  std::lock_guard lock(mu_);
  return fixture_;
}

// The change runs with mu_ held, so other requests that need the mutex wait until it returns.
void Instance::updateFixture(const std::function<void(Fixture&)>& change) {
  std::lock_guard lock(mu_);
  change(fixture_);
}

// The first match in fixture order wins. Ignoring case, a search for "anna" finds "ANNA" if that
// account is listed earlier.
std::optional<Account> Instance::findAccount(const std::string& login, bool caseInsensitive) const {
  std::lock_guard lock(mu_);
  for (const auto& a : fixture_.accounts) {
    if (a.username == login || (caseInsensitive && lowerCase(a.username) == lowerCase(login))) {
      return a;
    }
  }
  return std::nullopt;
}

// Adds a token of 64 hex digits and leaves earlier ones for the same device valid until they are
// revoked.
std::string Instance::issueToken(const std::string& username, const std::string& device) {
  std::string token = crypto::toHex(crypto::randomBytes(32), true);
  std::lock_guard lock(mu_);
  tokens_[token] = {username, device};
  return token;
}

std::optional<std::string> Instance::tokenFor(const std::string& username,
                                              const std::string& device,
                                              bool caseInsensitive) const {
  std::lock_guard lock(mu_);
  // The newest token issued to the device wins: tokens are rotated on use.
  std::optional<std::string> found;
  for (const auto& [token, rec] : tokens_) {
    bool user = rec.username == username ||
                (caseInsensitive && lowerCase(rec.username) == lowerCase(username));
    if (user && rec.device == device) {
      found = token;
    }
  }
  return found;
}

void Instance::revokeToken(const std::string& token) {
  std::lock_guard lock(mu_);
  tokens_.erase(token);
}

// Removes the user's tokens for all devices; the name must match exactly, including case.
void Instance::revokeTokens(const std::string& username) {
  std::lock_guard lock(mu_);
  std::erase_if(tokens_, [&](const auto& kv) { return kv.second.username == username; });
}

// Checks the devices listed with the account first, which needs no lock because the caller
// supplies the account, then those registered while running. An empty device id is unknown in both
// cases.
bool Instance::deviceKnown(const Account& account, const std::string& device) const {
  if (device.empty()) {
    return false;
  }
  if (std::find(account.knownDevices.begin(), account.knownDevices.end(), device) !=
      account.knownDevices.end()) {
    return true;
  }
  std::lock_guard lock(mu_);
  auto it = devices_.find(account.username);
  return it != devices_.end() && it->second.contains(device);
}

void Instance::registerDevice(const std::string& username, const std::string& device,
                              const std::string& name) {
  std::lock_guard lock(mu_);
  // Registering the same device again replaces its name instead of adding a second entry.
  devices_[username][device] = name;
}

// Compares the names users gave, not the device ids, so it can tell whether a name is already
// taken.
bool Instance::deviceNameKnown(const std::string& username, const std::string& name) const {
  std::lock_guard lock(mu_);
  auto it = devices_.find(username);
  if (it == devices_.end()) {
    return false;
  }
  return std::any_of(it->second.begin(), it->second.end(),
                     [&](const auto& kv) { return kv.second == name; });
}

std::vector<std::string> Instance::registeredDevices(const std::string& username) const {
  std::lock_guard lock(mu_);
  std::vector<std::string> out;
  if (auto it = devices_.find(username); it != devices_.end()) {
    for (const auto& [device, name] : it->second) {
      out.push_back(name);
    }
  }
  return out;
}

// Looks up the user name and token key that startPage stored under this token number when a ticket
// was accepted.
std::optional<std::pair<std::string, std::string>> Instance::casSession(
    const std::string& tokenNumber) const {
  std::lock_guard lock(mu_);
  auto it = casSessions_.find(tokenNumber);
  if (it == casSessions_.end()) {
    return std::nullopt;
  }
  return it->second;
}

std::optional<std::string> Instance::casAccount(const std::string& login,
                                                const std::string& password) const {
  std::lock_guard lock(mu_);
  for (const auto& a : fixture_.accounts) {
    // Accounts without a portal login are skipped, so an empty login cannot match them. The result
    // is the account's own user name, which may differ from the portal login.
    if (!a.casLogin.empty() && a.casLogin == login && a.casPassword == password) {
      return a.username;
    }
  }
  return std::nullopt;
}

std::string Instance::issueTicket(const std::string& username) {
  std::string ticket = "ST-" + crypto::randomAlnum(32);
  std::lock_guard lock(mu_);
  // The issue time comes from the steady clock, so changing the system time does not alter a
  // ticket's life. The page method spends the ticket.
  tickets_[ticket] = {username, std::chrono::steady_clock::now()};
  return ticket;
}

std::vector<LoggedRequest> Instance::requests() const {
  std::lock_guard lock(mu_);
  return log_;
}

void Instance::clearRequests() {
  std::lock_guard lock(mu_);
  log_.clear();
}

void Instance::log(LoggedRequest r) {
  std::lock_guard lock(mu_);
  // Drops the older half in one go, so the cost of shifting the rest is paid rarely: at 50000
  // entries, 25000 go and the new one makes 25001.
  if (log_.size() >= kLogLimit) {
    log_.erase(log_.begin(), log_.begin() + kLogLimit / 2);
  }
  log_.push_back(std::move(r));
}

// Only flags the sessions, so their next request gets the expired page. The next startPage call
// removes them from the map.
void Instance::expireSessions() {
  std::lock_guard lock(mu_);
  for (auto& [id, s] : sessions_) {
    s->dropped = true;
  }
}

void Instance::wake() {
  {
    // The flag is set under the mutex so that a sleeper cannot check it, miss the change and then
    // wait through the notification.
    std::lock_guard lock(sleepMu_);
    stopping_ = true;
  }
  sleepCv_.notify_all();
  faults_.release();
}

// Waits up to the given time. Because the condition is tested first, a call made after wake
// returns at once.
void Instance::sleepFor(int ms) {
  std::unique_lock lock(sleepMu_);
  sleepCv_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return stopping_; });
}

// Routes by path, and the order matters: channel posts go first because they write their own log
// entry once the envelope is read, and the portal is asked before the page paths are compared.
HttpAnswer Instance::handle(const HttpRequest& req, const std::string& origin) {
  const std::string& p = req.path;
  if (req.method == "POST" && p.starts_with("/pronote/appelfonction/")) {
    return function(req);
  }
  if (p.starts_with("/pronote/FichiersExternes/")) {
    log({req.method, p, "", -1, 0, true});
    return externalFile(req);
  }
  log({req.method, p, "", -1, 0, true});
  if (EntPortal::serves(p)) {
    return portal_.handle(req, origin);
  }
  if (p == "/pronote" || p == "/pronote/") {
    return htmlPage(200, "PRONOTE", "<a href=\"professeur.html\">Espace Professeurs</a>");
  }
  if (p == "/pronote/infoMobileApp.json") {
    // An armed slow fault delays the real answer; any other kind replaces it.
    if (auto f = faults_.take(true, "")) {
      if (f->kind != FaultKind::Slow) {
        return faultAnswer(*f, true);
      }
      sleepFor(f->delayMs);
    }
    return infoMobileApp(origin);
  }
  static const std::string kPrefix = "/pronote/";
  if (p.starts_with(kPrefix) && p.ends_with(".html")) {
    std::string file = p.substr(kPrefix.size());
    // Dropping the seven characters of "mobile." turns mobile.professeur.html into
    // professeur.html, so both addresses serve the same page. Other .html names fall through to
    // the 404.
    if (file.starts_with("mobile.")) {
      file = file.substr(7);
    }
    if (file == "professeur.html") {
      return page(req, origin, file);
    }
  }
  return htmlPage(404, "PRONOTE", "La page demandée n'existe pas.");
}

// Turns a fault into the answer a client would see. The page flag matters for Unavailable alone: a
// page gets 503 and a channel call 404. The fault's own message is used only for ServerError.
HttpAnswer Instance::faultAnswer(const Fault& f, bool isPage) {
  auto msg = [&](const char* fallback) {
    return f.message.empty() ? std::string(fallback) : f.message;
  };
  switch (f.kind) {
    case FaultKind::Expired:
      return expiredPage();
    case FaultKind::Suspended:
      return htmlPage(
          200, "PRONOTE",
          "Votre adresse IP est provisoirement suspendue. Veuillez réessayer plus tard.");
    case FaultKind::Unavailable:
      return isPage ? htmlPage(503, "PRONOTE", "Le site n'est pas disponible.")
                    : htmlPage(404, "PRONOTE", "La page demandée n'existe pas.");
    case FaultKind::Busy:
      return htmlPage(503, "PRONOTE",
                      "Le site est momentanément indisponible. Merci de réessayer.");
    case FaultKind::RateLimited:
      return htmlPage(429, "PRONOTE",
                      "Vous avez dépassé le nombre de requêtes autorisées. Veuillez patienter.");
    case FaultKind::AccessDenied:
      return htmlPage(403, "PRONOTE", "Accès refusé.");
    case FaultKind::ServerError:
      return serverError(msg("Une erreur est survenue sur le serveur."));
    // Pages and channel calls handle Slow before calling this. On the channel, Stall and Cut are
    // cleared by applyFault and SignatureError is left to runFunction, so only page requests end
    // up with this cut answer.
    case FaultKind::SignatureError:  // handled by the function channel
    case FaultKind::Slow:
    case FaultKind::Stall:  // held by the function channel; a page is cut
    case FaultKind::Cut: {
      HttpAnswer a;
      a.cut = true;
      return a;
    }
  }
  return serverError("Erreur");
}

HttpAnswer Instance::infoMobileApp(const std::string& origin) {
  Fixture f = fixture();
  // The portal address is added only when sign-on is active; otherwise the client sees just actif:
  // false. The version below always gets a fourth part of 0, so 2025.1.3 is sent as [2025, 1, 3,
  // 0].
  Json cas = {{"actif", f.cas}};
  if (f.cas) {
    cas["casURL"] = origin + "/cas/";
    cas["jetonCAS"] = "";
  }
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  // Fills a local structure, so requests running at the same time do not share gmtime's static
  // one. The formatted date takes 24 characters and fits the buffer.
  gmtime_r(&t, &tm);
  char date[32];
  std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S.000Z", &tm);
  Json j = {{"nomEtab", f.establishment},
            {"version", Json::array({f.version.year, f.version.major, f.version.minor, 0})},
            {"date", date},
            {"espaces", Json::array({{{"nom", "Espace Professeurs"}, {"URL", "professeur.html"}}})},
            {"CAS", cas}};
  return jsonAnswer(j);
}

// Decides in order: armed fault, cookie check, ticket, redirect to the portal, and last the plain
// login page. It works on one copy of the fixture, so a change made meanwhile cannot mix two
// settings in one answer.
HttpAnswer Instance::page(const HttpRequest& req, const std::string& origin,
                          const std::string& file) {
  if (auto fault = faults_.take(true, "")) {
    if (fault->kind == FaultKind::Slow) {
      sleepFor(fault->delayMs);
    } else {
      return faultAnswer(*fault, true);
    }
  }
  Fixture f = fixture();
  std::string self = origin + "/pronote/" + file;
  // A load-balancer cookie, set by a redirect, that must come back: a client
  // whose jar loses it loops until it gives up.
  if (f.redirectOnLoad && !req.query.empty() && !req.cookies.contains(kLoadBalancerCookie)) {
    HttpAnswer a = redirect(req.target);
    a.headers.emplace_back("Set-Cookie", std::string(kLoadBalancerCookie) + "=" +
                                             crypto::toHex(crypto::randomBytes(8)) +
                                             "; Path=/; HttpOnly");
    return a;
  }
  auto ticket = queryValue(req, "identifiant");
  if (!ticket) {
    ticket = queryValue(req, "ticket");
  }
  if (ticket) {
    std::string user;
    {
      std::lock_guard lock(mu_);
      auto it = tickets_.find(*ticket);
      if (it != tickets_.end()) {
        // The user name is copied before the entry is erased. An expired ticket is removed as well
        // but leaves the name empty, so it is treated like an unknown one.
        if (std::chrono::steady_clock::now() - it->second.second < kTicketLifetime) {
          user = it->second.first;
        }
        tickets_.erase(it);  // service tickets are single use
      }
    }
    if (!user.empty()) {
      return startPage(origin, true, user);
    }
    // With the portal on, a bad ticket sends the client back to sign in; with it off, the plain
    // login page follows.
    if (f.cas) {
      return redirect(origin + "/cas/login?service=" + urlEncode(self));
    }
  }
  // Only login=true opens the plain page while the portal is on. A missing parameter compares
  // unequal and is redirected like any other value.
  if (f.cas && queryValue(req, "login") != "true") {
    return redirect(origin + "/cas/login?service=" + urlEncode(self));
  }
  HttpAnswer a = startPage(origin, false, "");
  a.headers.emplace_back("Set-Cookie", "ielang=1036; Path=/");
  return a;
}

// Creates and registers a session, then returns the page that announces it. For a portal sign-in
// the token pair goes into the session, into casSessions_ with the user name, and into the page,
// and all three must agree.
HttpAnswer Instance::startPage(const std::string& origin, bool casPage,
                               const std::string& username) {
  (void)origin;
  Fixture f = fixture();
  auto s = std::make_shared<SessionState>();
  s->version = f.version;
  s->names = ProtocolNames::forVersion(f.version);
  s->switches = f.switches;
  s->lastSeen = std::chrono::steady_clock::now();
  if (casPage) {
    s->casTokenNumber = crypto::toHex(crypto::randomBytes(20), true);
    s->casTokenKey = crypto::randomAlnum(32);
  }
  {
    std::lock_guard lock(mu_);
    // Forget sessions nobody used for a long time.
    auto limit = std::chrono::seconds(std::max(60, f.sessionTimeoutSeconds) * 4);
    std::erase_if(sessions_, [&](const auto& kv) {
      return kv.second->dropped ||
             std::chrono::steady_clock::now() - kv.second->lastSeen.load() > limit;
    });
    // Draws again until the number is free. This happens under the same lock as the insertion, so
    // two page loads cannot end up with the same number.
    do {
      s->id = static_cast<int>(100000 + crypto::randomNumber(9000000));
    } while (sessions_.contains(s->id));
    sessions_[s->id] = s;
    if (casPage) {
      casSessions_[s->casTokenNumber] = {username, s->casTokenKey};
    }
  }
  StartRecordOptions o;
  o.session = s->id;
  o.version = f.version;
  o.switches = f.switches;
  // With the built-in key the modulus stays empty, and teacherPage then leaves the key out of the
  // record.
  if (!f.builtinKey) {
    o.modulus = rsa_.modulusHex();
    o.exponent = rsa_.exponentHex();
  }
  if (casPage) {
    o.tokenNumber = s->casTokenNumber;
    o.tokenKey = s->casTokenKey;
  }
  o.establishment = f.establishment;
  HttpAnswer a;
  a.body = teacherPage(o);
  return a;
}

// /FichiersExternes/<encrypted {N, Actif}>/<name>?Session=<n>: the id is
// sealed with the session's keys, so a link works only for the session that
// was given it.
HttpAnswer Instance::externalFile(const HttpRequest& req) {
  HttpAnswer missing = htmlPage(404, "PRONOTE", "La page demandée n'existe pas.");
  static const std::string kPrefix = "/pronote/FichiersExternes/";
  std::string rest = req.path.substr(kPrefix.size());
  auto slash = rest.find('/');
  // A missing parameter becomes an empty string, which parseLong refuses, so it ends in the same
  // 404 as a malformed number.
  auto sessionId = parseLong(queryValue(req, "Session").value_or(""));
  if (slash == std::string::npos || !sessionId) {
    return missing;
  }
  std::shared_ptr<SessionState> s;
  {
    std::lock_guard lock(mu_);
    if (auto it = sessions_.find(static_cast<int>(*sessionId)); it != sessions_.end()) {
      s = it->second;
    }
  }
  if (!s) {
    return expiredPage();
  }
  std::string id;
  {
    // The session stays locked only while its stage and keys are read, so building the file does
    // not hold up its channel calls.
    std::lock_guard lock(s->mu);
    if (s->dropped || s->stage != Stage::SignedIn) {
      return expiredPage();
    }
    // Bad hex, a failed decryption and invalid JSON all end in the same 404 page.
    try {
      Json j = Json::parse(
          decryptHex(rest.substr(0, slash), ChannelKeys::derive(s->keyMaterial, s->iv)));
      id = j.value("N", "");
    } catch (const std::exception&) {
      return missing;
    }
  }
  // The rest of the id is the period printed in the document: "PDF-Trimestre 1" yields a page for
  // Trimestre 1.
  if (id.starts_with("PDF-")) {
    HttpAnswer a;
    a.contentType = "application/pdf";
    a.body = reportCardPdf(id.substr(4));
    return a;
  }
  // An unknown id gives a null value, which the check below turns into the 404.
  Json file = school_.with([&](Json& st) { return st["files"].value(id, Json()); });
  if (!file.is_object()) {
    return missing;
  }
  HttpAnswer a;
  a.contentType = "application/octet-stream";
  a.headers.emplace_back("Content-Disposition", "attachment");
  a.body = file.value("content", "");
  return a;
}

// A numbered request on its way through the channel: what the path and the
// envelope said, the session it belongs to (locked while the request runs)
// and the decoded payload.
struct Instance::FunctionCall {
  // The entry starts as not accepted, so a call refused early is logged that way; checkEnvelope
  // sets the flag.
  explicit FunctionCall(const HttpRequest& req) : entry{req.method, req.path, "", -1, 0, false} {}

  LoggedRequest entry;
  std::shared_ptr<SessionState> session;
  // Must be declared after session: members are destroyed in reverse order, so the lock is
  // released before the last reference to the session and its mutex can go.
  std::unique_lock<std::mutex> sessionLock;
  std::string orderHex;  // the order number as the path carries it
  Json envelope;
  // Set by checkEnvelope for the order numbers and used again by readPayload for the content.
  ChannelKeys requestKeys;
  bool strictOrder = true;
  long order = -1;
  std::optional<Fault> fault;  // armed fault still to shape the answer
  bool cut = false;
  Json data;
  Json signature;
  Json resultData;
  Json resultSignature;  // set when the function refuses through the signature
};

namespace {

struct FunctionPath {
  std::optional<long> kind;
  std::optional<long> session;
  std::string order;
};

// /pronote/appelfonction/<kind>/<session>/<order>
FunctionPath parseFunctionPath(const std::string& path) {
  std::vector<std::string> parts;
  std::string rest = path.substr(std::string("/pronote/appelfonction/").size());
  std::size_t pos = 0;
  while (pos <= rest.size()) {
    std::size_t c = rest.find('/', pos);
    // At the last part c is npos, which makes substr take everything that remains.
    parts.push_back(rest.substr(pos, c == std::string::npos ? c : c - pos));
    if (c == std::string::npos) {
      break;
    }
    pos = c + 1;
  }
  if (parts.size() != 3) {
    return {};
  }
  return {parseLong(parts[0]), parseLong(parts[1]), parts[2]};
}

}  // namespace

// The path names a live session of the right kind; takes its lock.
std::optional<HttpAnswer> Instance::openSession(FunctionCall& call, const std::string& path) {
  FunctionPath parsed = parseFunctionPath(path);
  if (parsed.session) {
    // Noted before the lookup, so the log shows the requested session even when it does not exist.
    call.entry.session = static_cast<int>(*parsed.session);
    std::lock_guard lock(mu_);
    if (auto it = sessions_.find(static_cast<int>(*parsed.session)); it != sessions_.end()) {
      call.session = it->second;
    }
  }
  if (!call.session || !parsed.kind) {
    return expiredPage();
  }
  // Taken after mu_ is released, so waiting for a busy session does not block the others. The call
  // keeps this lock until it ends, which makes requests of one session run one at a time.
  call.sessionLock = std::unique_lock(call.session->mu);
  SessionState& s = *call.session;
  std::chrono::seconds timeout;
  {
    std::lock_guard lock(mu_);
    timeout = std::chrono::seconds(fixture_.sessionTimeoutSeconds);
    call.strictOrder = fixture_.strictOrder;
  }
  // A wrong kind ends the session just as an idle time beyond the timeout does; later requests
  // then find it dropped.
  if (s.dropped || *parsed.kind != s.kind ||
      std::chrono::steady_clock::now() - s.lastSeen.load() > timeout) {
    s.dropped = true;
    return expiredPage();
  }
  call.orderHex = parsed.order;
  return std::nullopt;
}

// The envelope names the function, the session and the next order number,
// the last twice (path and body). A real server drops the session on a
// sequence error.
std::optional<HttpAnswer> Instance::checkEnvelope(FunctionCall& call, const std::string& body) {
  SessionState& s = *call.session;
  // With exceptions turned off, invalid JSON gives a discarded value, which the next check
  // catches. This error leaves the session alive, unlike a wrong order number.
  call.envelope = Json::parse(body, nullptr, false);
  if (!call.envelope.is_object()) {
    return serverError("Requête mal formée.");
  }
  const ProtocolNames& n = s.names;
  if (auto fn = call.envelope.find(n.name); fn != call.envelope.end() && fn->is_string()) {
    call.entry.function = *fn;
  }
  // Order number: the counter the client is expected to be at, encrypted
  // with the keys of this request (the first one with a zero IV).
  long expected = s.lastOrder + 2;
  call.requestKeys =
      expected == 1 ? ChannelKeys::derive("", "") : ChannelKeys::derive(s.keyMaterial, s.iv);
  // A failed decryption and a text that is not a number both become nullopt, so wrong keys look
  // the same as a sequence error.
  auto readOrder = [&](const std::string& hex) -> std::optional<long> {
    try {
      return parseLong(decryptHex(hex, call.requestKeys));
    } catch (const std::exception&) {
      return std::nullopt;
    }
  };
  auto urlOrder = readOrder(call.orderHex);
  std::optional<long> bodyOrder;
  if (auto o = call.envelope.find(n.order); o != call.envelope.end() && o->is_string()) {
    bodyOrder = readOrder(*o);
  }
  call.entry.order = urlOrder.value_or(-1);
  // Both copies must decrypt to the same number. If the last one was 3, strict mode accepts only
  // 5, while the loose mode takes 5, 7 or 9 but neither 3 nor 6.
  bool orderOk =
      urlOrder && bodyOrder && *urlOrder == *bodyOrder &&
      (call.strictOrder ? *urlOrder == expected : (*urlOrder > s.lastOrder && *urlOrder % 2 == 1));
  auto envSession = call.envelope.find(n.session);
  bool sessionOk = envSession != call.envelope.end() && envSession->is_number_integer() &&
                   envSession->get<long>() == s.id;
  if (!orderOk || !sessionOk || call.entry.function.empty()) {
    s.dropped = true;
    return expiredPage();
  }
  call.entry.accepted = true;
  call.order = *urlOrder;
  // The number is spent here, before the function runs, so a request that later fails still moves
  // the counter on.
  s.lastOrder = *urlOrder;
  s.lastSeen = std::chrono::steady_clock::now();
  return std::nullopt;
}

// An armed fault for this function, after the request was accepted: some
// delay or cut the real answer, the others replace it.
std::optional<HttpAnswer> Instance::applyFault(FunctionCall& call) {
  std::optional<Fault>& fault = call.fault;
  fault = faults_.take(false, call.entry.function);
  if (fault && fault->kind == FaultKind::Slow) {
    // The session is unlocked during the wait, so its other requests can proceed. The lock must be
    // taken again before going on, because the later steps change the session.
    call.sessionLock.unlock();
    sleepFor(fault->delayMs);
    call.sessionLock.lock();
    // Clearing the fault lets the call continue to its real answer.
    fault.reset();
  }
  if (fault && fault->kind == FaultKind::Stall) {
    call.sessionLock.unlock();
    faults_.holdUntilCleared(*fault);
    call.sessionLock.lock();
    fault.reset();
  }
  if (fault && fault->kind == FaultKind::Expired) {
    // Dropping the session keeps the fault consistent: the requests after this one get the expired
    // page too.
    call.session->dropped = true;
  }
  // A cut connection loses the answer of a request that was carried out.
  if (fault && fault->kind == FaultKind::Cut) {
    call.cut = true;
    fault.reset();
  }
  // A signature error stays in call.fault, because it has to appear inside a sealed answer;
  // runFunction raises it.
  if (fault && fault->kind != FaultKind::SignatureError) {
    return faultAnswer(*fault, false);
  }
  return std::nullopt;
}

// Unwraps the secure member into the data and signature members.
std::optional<HttpAnswer> Instance::readPayload(FunctionCall& call) {
  const ProtocolNames& n = call.session->names;
  const Json& envelope = call.envelope;
  Json payload;
  // Uses the keys checkEnvelope chose for the order number. A decoding failure becomes a server
  // error and the session stays usable.
  try {
    payload = decodeSecure(envelope.contains(n.secure) ? envelope[n.secure] : Json(),
                           call.requestKeys, call.session->switches, Direction::Request);
  } catch (const std::exception& e) {
    return serverError(std::string("Requête illisible : ") + e.what() + ".");
  }
  if (!payload.is_object()) {
    return serverError("Requête illisible : le contenu n'est pas un objet.");
  }
  Json data = payload.contains(n.data) ? payload[n.data] : Json::object();
  // The channel opening carries its data under both names whatever the version.
  if (call.entry.function == "FonctionParametres" && !data.is_object()) {
    data = payload.contains("donnees") ? payload["donnees"] : payload.value("data", Json::object());
  }
  // Missing or null data becomes an empty object, so handlers can look up members directly. Other
  // types are kept and refused by runFunction.
  call.data = data.is_null() ? Json::object() : std::move(data);
  call.signature = payload.value(n.signature, Json::object());
  return std::nullopt;
}

// The function's handler, once the request may run it.
Json Instance::runFunction(FunctionCall& call) {
  const std::string& name = call.entry.function;
  if (call.fault) {  // only a signature error is left to show
    throw FunctionFailure(FunctionFailure::Kind::Signature,
                          call.fault->message.empty() ? "Erreur lors du traitement de la demande."
                                                      : call.fault->message);
  }
  const FunctionSpec* spec = functions_.find(name);
  if (spec == nullptr) {
    throw FunctionFailure(FunctionFailure::Kind::ServerError, "Fonction inconnue : " + name);
  }
  if (!call.data.is_object()) {
    throw FunctionFailure(FunctionFailure::Kind::ServerError, "Données invalides.");
  }
  if (spec->needsSignIn && call.session->stage != Stage::SignedIn) {
    throw FunctionFailure(FunctionFailure::Kind::AccessDenied, "Accès refusé");
  }
  CallContext ctx{*this, *call.session, call.data, call.signature, name};
  return spec->handler(ctx);
}

// A refusal the function words through the signature becomes the answer's
// content; the others end the request with their own answer.
std::optional<HttpAnswer> Instance::dispatch(FunctionCall& call) {
  try {
    call.resultData = runFunction(call);
  } catch (const FunctionFailure& e) {
    switch (e.kind) {
      case FunctionFailure::Kind::ServerError:
        return serverError(e.what());
      case FunctionFailure::Kind::AccessDenied:
        return htmlPage(403, "PRONOTE", "Accès refusé : vous n'avez pas accès à cet espace.");
      case FunctionFailure::Kind::Signature:
        // Returns no answer of its own, so the refusal goes on to encodeAnswer and is sealed and
        // numbered like a success, with empty data.
        call.resultData = Json::object();
        call.resultSignature = {{"Erreur", true}, {"MessageErreur", e.what()}};
        break;
    }
  } catch (const std::exception& e) {
    return serverError(std::string("Erreur du serveur : ") + e.what());
  }
  return std::nullopt;
}

// Wraps the result in an envelope sealed with the session's keys, then
// switches to the keys the function set up for the next request.
HttpAnswer Instance::encodeAnswer(FunctionCall& call) {
  SessionState& s = *call.session;
  const ProtocolNames& n = s.names;
  Json answerPayload = Json::object();
  if (!call.resultSignature.is_null()) {
    answerPayload[n.signature] = call.resultSignature;
  }
  answerPayload[n.data] = call.resultData;
  // Derived again instead of reusing the request's keys, so a change the handler made to the
  // session's IV already applies to this answer.
  ChannelKeys answerKeys = ChannelKeys::derive(s.keyMaterial, s.iv);
  Json envelope = Json::object();
  envelope[n.session] = s.id;
  // The answer takes the number after the request's: request 3 is answered with 4.
  envelope[n.order] = encryptHex(std::to_string(call.order + 1), answerKeys);
  envelope[n.name] = call.entry.function;
  envelope[n.secure] = encodeSecure(answerPayload, answerKeys, s.switches, Direction::Answer);
  // Switching only after sealing lets the client read this answer with the keys it already has;
  // the new material counts from the next request.
  if (s.nextKeyMaterial) {
    s.keyMaterial = *s.nextKeyMaterial;
    s.nextKeyMaterial.reset();
  }
  HttpAnswer a = jsonAnswer(envelope);
  // The handler has already run and the counters have moved, so a cut loses only the answer.
  a.cut = call.cut;
  return a;
}

// Runs the steps of a channel call and stops at the first one that returns an answer. The session
// lock lives in call and is released on each return path.
HttpAnswer Instance::function(const HttpRequest& req) {
  FunctionCall call(req);
  std::optional<HttpAnswer> refused = openSession(call, req.path);
  if (!refused) {
    refused = checkEnvelope(call, req.body);
  }
  // Logged once the envelope is checked and before any fault is applied, so refused calls and
  // those a fault delays or cuts are recorded too.
  log(call.entry);
  if (refused) {
    return *refused;
  }
  if (auto faulted = applyFault(call)) {
    return *faulted;
  }
  if (auto unreadable = readPayload(call)) {
    return *unreadable;
  }
  if (auto ended = dispatch(call)) {
    return *ended;
  }
  return encodeAnswer(call);
}

}  // namespace pronote_sim
