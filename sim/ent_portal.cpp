/*
 * Plays a CAS portal that signs a browser in and sends it back to a service with a ticket.
 * handle() routes each request; login() turns credentials into a grant held in memory and named by
 * a cookie, and onwards() decides what a holder of that grant sees next. Consent and information
 * clicks are recorded in the grant and lead back through login(), so each pass shows the next
 * unfinished step. With a relay configured, the ticket is issued only after a one-time assertion
 * comes back. Grants, assertions, form values and options share one mutex, which is not recursive,
 * so no method may call another locking one while holding it.
 */
#include "sim/ent_portal.hpp"

#include <stdexcept>
#include <utility>

#include "sim/crypto.hpp"
#include "sim/html.hpp"
#include "sim/http_message.hpp"

namespace pronote_sim {
namespace {

// Each login form shown adds an execution value and only a submitted form removes one, so
// abandoned forms would otherwise pile up without end.
constexpr std::size_t kExecutionLimit = 10000;
constexpr const char* kGrantCookie = "CASTGC";

struct Provider {
  const char* id;
  const char* label;
};
// The pages list these in this order. Ids and labels go into the HTML without escaping, so they
// must not contain markup characters.
constexpr Provider kProviders[] = {
    {"eleve", "Élève ou parent"},
    {"agent", "Personnel de l'Éducation nationale"},
    {"autre", "Autre compte (collectivité, entreprise)"},
};

// One hidden-only form per identity provider: nothing to type, a button to
// press. A script must not submit any of them by itself.
std::string providerFormsPage(const std::string& service) {
  std::string forms;
  for (const auto& p : kProviders) {
    forms +=
        "<form method=\"post\" action=\"/cas/choix\">\n"
        "  <input type=\"hidden\" name=\"service\" value=\"" +
        htmlEscape(service) +
        "\">\n"
        "  <input type=\"hidden\" name=\"idp\" value=\"" +
        std::string(p.id) + "\">\n  <button type=\"submit\">" + p.label + "</button>\n</form>\n";
  }
  return "<!DOCTYPE html>\n<html lang=\"fr\">\n<head><meta charset=\"utf-8\">"
         "<title>ENT Simulé - Je me connecte avec</title></head>\n<body>\n"
         "<h1>Je me connecte avec</h1>\n" +
         forms + "</body>\n</html>\n";
}

// A page with no form at all and one link onwards.
std::string linkPage(const std::string& title, const std::string& text, const std::string& href,
                     const std::string& link) {
  return "<!DOCTYPE html>\n<html lang=\"fr\">\n<head><meta charset=\"utf-8\">"
         "<title>ENT Simulé - " +
         title + "</title></head>\n<body>\n<h1>" + title + "</h1>\n<p>" + text +
         "</p>\n<p><a class=\"btn\" href=\"" + htmlEscape(href) + "\">" + link +
         "</a></p>\n</body>\n</html>\n";
}

// The service is a URL that may have its own "?" and "&"; encoding keeps these from being read as
// parameters of the login page.
std::string loginAddress(const std::string& service) {
  return "/cas/login?service=" + urlEncode(service);
}

// Used both to write the options and, through choiceFromName, to read them, so the two directions
// cannot drift apart.
const char* choiceName(PortalOptions::Choice c) {
  switch (c) {
    case PortalOptions::Choice::Links:
      return "links";
    case PortalOptions::Choice::Forms:
      return "forms";
    case PortalOptions::Choice::None:
      break;
  }
  return "none";
}

const char* relayName(PortalOptions::Relay r) {
  switch (r) {
    case PortalOptions::Relay::Auto:
      return "auto";
    case PortalOptions::Relay::Manual:
      return "manual";
    case PortalOptions::Relay::None:
      break;
  }
  return "none";
}

// Compares the text with the name of each listed value. A new choice has to be added to this list
// as well as to choiceName, or its name will be refused.
PortalOptions::Choice choiceFromName(const std::string& s) {
  for (auto c :
       {PortalOptions::Choice::None, PortalOptions::Choice::Links, PortalOptions::Choice::Forms}) {
    if (s == choiceName(c)) {
      return c;
    }
  }
  throw std::invalid_argument("portal: choice must be none, links or forms, not " + s);
}

PortalOptions::Relay relayFromName(const std::string& s) {
  for (auto r :
       {PortalOptions::Relay::None, PortalOptions::Relay::Auto, PortalOptions::Relay::Manual}) {
    if (s == relayName(r)) {
      return r;
    }
  }
  throw std::invalid_argument("portal: relay must be none, auto or manual, not " + s);
}

}  // namespace

// Reads a comma-separated list, starting from the default options. In "choice=links,consent" the
// comma at 12 ends the first part and pos moves to 13; the second part has no comma, so pos
// becomes 21, one past the length of 20, and the loop ends.
PortalOptions PortalOptions::parse(const std::string& text) {
  PortalOptions o;
  std::size_t pos = 0;
  // The comparison includes the end of the text, so an empty text or a trailing comma gives one
  // empty part, which is skipped below.
  while (pos <= text.size()) {
    const std::size_t comma = text.find(',', pos);
    const std::string part =
        text.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
    pos = comma == std::string::npos ? text.size() + 1 : comma + 1;
    const std::size_t eq = part.find('=');
    const std::string name = part.substr(0, eq);
    const std::string value = eq == std::string::npos ? "" : part.substr(eq + 1);
    if (part.empty()) {
      continue;
    }
    if (name == "choice") {
      o.choice = choiceFromName(value);
    } else if (name == "relay") {
      o.relay = relayFromName(value);
    } else if (part == "consent") {
      o.consent = true;
    } else if (part == "notice") {
      o.notice = true;
    } else if (part == "code") {
      o.code = true;
    } else {
      throw std::invalid_argument("portal: unknown option " + part);
    }
  }
  return o;
}

// Changes a copy of base and returns it, so a throw leaves the caller's options as they were.
// Members it does not know are ignored, which lets control() accept forgetGrants in the same
// object.
PortalOptions PortalOptions::fromJson(const Json& j, PortalOptions base) {
  if (!j.is_object()) {
    throw std::invalid_argument("portal: options must be a JSON object");
  }
  // A missing member gives nullopt and keeps the base value, while one of the wrong type is an
  // error.
  auto text = [&](const char* name) -> std::optional<std::string> {
    auto it = j.find(name);
    if (it == j.end()) {
      return std::nullopt;
    }
    if (!it->is_string()) {
      throw std::invalid_argument(std::string("portal: ") + name + " must be a string");
    }
    return it->get<std::string>();
  };
  auto flag = [&](const char* name, bool& into) {
    auto it = j.find(name);
    if (it == j.end()) {
      return;
    }
    if (!it->is_boolean()) {
      throw std::invalid_argument(std::string("portal: ") + name + " must be a boolean");
    }
    into = it->get<bool>();
  };
  if (auto c = text("choice")) {
    base.choice = choiceFromName(*c);
  }
  if (auto r = text("relay")) {
    base.relay = relayFromName(*r);
  }
  flag("consent", base.consent);
  flag("notice", base.notice);
  flag("code", base.code);
  return base;
}

// Writes the member names that fromJson reads, so an answer can be edited and posted back.
Json PortalOptions::toJson() const {
  return {{"choice", choiceName(choice)},
          {"relay", relayName(relay)},
          {"consent", consent},
          {"notice", notice},
          {"code", code}};
}

EntPortal::EntPortal(PortalOptions options, Hooks hooks)
    : options_(options), hooks_(std::move(hooks)) {}

bool EntPortal::serves(const std::string& path) { return path.starts_with("/cas/"); }

// Returns a copy taken under the lock, so a request can work from one consistent set of options
// while another changes them.
PortalOptions EntPortal::options() const {
  std::lock_guard lock(mutex_);
  return options_;
}

void EntPortal::setOptions(const PortalOptions& options) {
  std::lock_guard lock(mutex_);
  options_ = options;
}

// The cookies stay in the browsers, but grantOf no longer finds their values. Assertions are left
// alone, so a relay already under way can still finish.
void EntPortal::forgetGrants() {
  std::lock_guard lock(mutex_);
  grants_.clear();
}

// Reports a grant only if the cookie names one that is still stored. It takes the mutex, so
// callers must not hold it.
std::optional<std::string> EntPortal::grantOf(const HttpRequest& req) const {
  auto it = req.cookies.find(kGrantCookie);
  if (it == req.cookies.end()) {
    return std::nullopt;
  }
  std::lock_guard lock(mutex_);
  if (!grants_.contains(it->second)) {
    return std::nullopt;
  }
  return it->second;
}

// The control, choice and relay routes come before the service check because they carry no service
// in the query: the first needs none, the second has it in the form, and the third finds it with
// the assertion.
HttpAnswer EntPortal::handle(const HttpRequest& req, const std::string& origin) {
  const std::string& p = req.path;
  if (p == "/cas/_sim/portal") {
    return control(req);
  }
  if (p == "/cas/choix" && req.method == "POST") {
    return choose(req, origin);
  }
  if (p == "/cas/relais" && req.method == "POST") {
    return relay(req, origin);
  }
  std::string service = queryValue(req, "service").value_or("");
  // Tickets go only to this instance's own pages.
  if (!service.starts_with(origin + "/pronote/")) {
    return htmlPage(
        400, "Service non autorisé",
        "L'application demandée n'est pas autorisée à utiliser ce service d'authentification.");
  }
  if (p == "/cas/login") {
    return login(req, service);
  }
  if (p == "/cas/consentement" || p == "/cas/information") {
    return interstitial(req, service, p == "/cas/consentement");
  }
  return htmlPage(404, "ENT Simulé", "La page demandée n'existe pas.");
}

HttpAnswer EntPortal::login(const HttpRequest& req, const std::string& service) {
  // A valid cookie skips the form altogether. This is also how the browser moves on after a
  // consent or information click.
  if (auto grant = grantOf(req)) {
    return onwards(*grant, service);
  }
  const PortalOptions o = options();
  const std::string profile = queryValue(req, "profil").value_or("");
  std::string error;
  if (req.method == "POST") {
    const auto execution = formValue(req, "execution");
    bool fresh = true;
    if (execution) {
      std::lock_guard lock(mutex_);
      // erase returns 1 only for a value still outstanding, so checking it and using it up are one
      // step under the lock. The same form sent twice gets the expiry message the second time.
      fresh = executions_.erase(*execution) == 1;
    }
    const auto user = formValue(req, "username");
    const auto password = formValue(req, "password");
    std::optional<std::string> account;
    // The form is judged before the credentials, so signIn is not called for an expired form or a
    // missing code. Any code that is not empty is accepted.
    if (!fresh) {
      error = "Votre session de connexion a expiré, veuillez recommencer.";
    } else if (o.code && formValue(req, "code").value_or("").empty()) {
      error = "Le code de vérification est obligatoire.";
    } else if (user && password) {
      account = hooks_.signIn(*user, *password);
    }
    if (account) {
      // The grant has to be stored before onwards() runs, because that method looks it up by its
      // id.
      const std::string grant = "TGT-" + crypto::randomAlnum(40);
      {
        std::lock_guard lock(mutex_);
        grants_[grant] = Grant{*account};
      }
      HttpAnswer a = onwards(grant, service);
      // The cookie is added to whatever onwards() answered, be it a page or a redirect, so the
      // sign-in is remembered even if the user stops at the consent page.
      a.headers.emplace_back("Set-Cookie",
                             std::string(kGrantCookie) + "=" + grant + "; Path=/cas; HttpOnly");
      return a;
    }
    // Still empty here means that the credentials were refused or not both sent; the user sees the
    // same message in either case.
    if (error.empty()) {
      error = "Identifiant ou mot de passe incorrect.";
    }
  }
  HttpAnswer a;
  // The portal first asks who is signing in; the choice comes back as `profil`.
  if (o.choice == PortalOptions::Choice::Links && profile.empty() && req.method == "GET") {
    a.body = casChoicePage(service);
  } else if (o.choice == PortalOptions::Choice::Forms && profile.empty() && req.method == "GET") {
    a.body = providerFormsPage(service);
  } else {
    const std::string execution = "e1s" + crypto::randomAlnum(24);
    {
      std::lock_guard lock(mutex_);
      // At the limit all outstanding values are dropped at once, so forms that are still open will
      // be answered as expired.
      if (executions_.size() >= kExecutionLimit) {
        executions_.clear();
      }
      executions_.insert(execution);
    }
    a.body = casLoginPage(service, error, profile, execution, o.code);
  }
  return a;
}

HttpAnswer EntPortal::choose(const HttpRequest& req, const std::string& origin) {
  const std::string service = formValue(req, "service").value_or("");
  const std::string idp = formValue(req, "idp").value_or("");
  // The service is checked here because handle() dispatches this route before its own check.
  if (!service.starts_with(origin + "/pronote/") || idp.empty()) {
    return htmlPage(400, "ENT Simulé", "Choix du fournisseur d'identité invalide.");
  }
  // The choice travels on as a cookie and as the login page's parameter.
  HttpAnswer a = redirect(loginAddress(service) + "&profil=" + urlEncode(idp));
  a.headers.emplace_back("Set-Cookie", "ent_idp=" + urlEncode(idp) + "; Path=/cas");
  return a;
}

HttpAnswer EntPortal::interstitial(const HttpRequest& req, const std::string& service,
                                   bool consent) {
  // Without a valid grant there is nothing to mark, and the redirect simply ends at the sign-in
  // steps.
  if (auto grant = grantOf(req)) {
    std::lock_guard lock(mutex_);
    Grant& g = grants_[*grant];
    (consent ? g.consented : g.noticed) = true;
  }
  return redirect(loginAddress(service));
}

// Steps are tried in a fixed order: consent, information, relay, ticket. With both consent and
// notice on, the browser comes through here three times before it reaches the last two.
HttpAnswer EntPortal::onwards(const std::string& grantId, const std::string& service) {
  Grant grant;
  PortalOptions o;
  {
    // Grant and options are copied so that the lock is released before pages are built and the
    // ticket hook is called. The relay branch below takes the same mutex again, which would
    // deadlock if it were still held.
    std::lock_guard lock(mutex_);
    grant = grants_[grantId];
    o = options_;
  }
  const std::string back = "?service=" + urlEncode(service);
  HttpAnswer a;
  if (o.consent && !grant.consented) {
    a.body = linkPage("Conditions d'utilisation",
                      "Pour continuer, acceptez les conditions d'utilisation de l'ENT.",
                      "/cas/consentement" + back, "J'accepte les conditions");
    return a;
  }
  if (o.notice && !grant.noticed) {
    a.body = linkPage("Information", "Une maintenance de l'ENT est prévue samedi de 8 h à 12 h.",
                      "/cas/information" + back, "Continuer vers mes services");
    return a;
  }
  if (o.relay != PortalOptions::Relay::None) {
    // Through an identity provider the way back passes a relay page whose
    // only form carries hidden fields.
    const std::string assertion = "SAML-" + crypto::randomAlnum(48);
    {
      std::lock_guard lock(mutex_);
      // User and service are kept on this side, and relay() reads them from here and not from the
      // submitted form.
      assertions_[assertion] = {grant.username, service};
    }
    a.body = casRelayPage(assertion, service, o.relay == PortalOptions::Relay::Auto);
    return a;
  }
  // A service that already has a query gets "&ticket=" and one without gets "?ticket=", so its own
  // parameters survive.
  const std::string sep = service.find('?') == std::string::npos ? "?" : "&";
  return redirect(service + sep + "ticket=" + hooks_.issueTicket(grant.username));
}

// Finishes what the relay page started: looks up the assertion, removes it and issues the ticket
// for the stored user.
HttpAnswer EntPortal::relay(const HttpRequest& req, const std::string& origin) {
  std::pair<std::string, std::string> grant;
  if (auto assertion = formValue(req, "SAMLResponse")) {
    std::lock_guard lock(mutex_);
    if (auto a = assertions_.find(*assertion); a != assertions_.end()) {
      grant = a->second;
      assertions_.erase(a);  // an assertion is used once
    }
  }
  // An assertion that is missing, unknown or already used leaves the pair empty, so this one check
  // covers all three cases.
  if (grant.first.empty() || !grant.second.starts_with(origin + "/pronote/")) {
    return htmlPage(400, "Authentification refusée",
                    "La réponse du fournisseur d'identité est invalide ou expirée.");
  }
  const std::string sep = grant.second.find('?') == std::string::npos ? "?" : "&";
  return redirect(grant.second + sep + "ticket=" + hooks_.issueTicket(grant.first));
}

// GET: the options; POST with a JSON object: change them (members left out
// keep their value), and with "forgetGrants": true sign every browser out.
HttpAnswer EntPortal::control(const HttpRequest& req) {
  if (req.method == "POST") {
    try {
      const Json j = Json::parse(req.body);
      // fromJson runs to the end before setOptions is called, so an invalid option leaves the
      // current ones in force. It also refuses anything but an object, which the value() call
      // below relies on.
      setOptions(PortalOptions::fromJson(j, options()));
      if (j.value("forgetGrants", false)) {
        forgetGrants();
      }
    } catch (const std::exception& e) {
      // Parse errors and refused options both end here, and their message is sent back with status
      // 400.
      HttpAnswer a = jsonAnswer({{"error", e.what()}});
      a.status = 400;
      return a;
    }
  }
  // A successful POST gets the same answer as a GET, so the caller sees the options now in force.
  return jsonAnswer(options().toJson());
}

}  // namespace pronote_sim
