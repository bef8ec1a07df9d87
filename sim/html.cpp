/*
 * Builds the served HTML pages by joining strings; the functions keep no state and return a
 * complete document. The teacher page embeds a start record that the page's script passes to
 * Start, while the portal pages lead the user from a profile choice or a login form back to the
 * requested service. A service address that goes into a link is percent-encoded first, and the
 * finished link is then escaped for its attribute. Swapping those two steps would change the
 * address the browser sends.
 */
#include "sim/html.hpp"

#include <cctype>

namespace pronote_sim {

// Works in one pass over the input, so the ampersands it writes are not escaped again: a<b becomes
// a&lt;b. Text that was already escaped is escaped a second time. Both kinds of quote are covered,
// so the result fits in attributes as well as in text.
std::string htmlEscape(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

std::string urlEncode(std::string_view s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Takes bytes as unsigned: isalnum needs a non-negative value, and c >> 4 must stay within 0 to
  // 15 to index the table. A space (0x20) becomes %20, and a two-byte UTF-8 é becomes %C3%A9.
  for (unsigned char c : s) {
    if (std::isalnum(c) != 0 || c == '-' || c == '_' || c == '.' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

// Assembles the record in r first, then places it inside the Start call. The call sits in a try
// block, so a script error there shows the maintenance text instead of an empty body.
std::string teacherPage(const StartRecordOptions& o) {
  std::string r;
  r += "\t\th:'" + std::to_string(o.session) + "',\r\n";
  r += "\t\ta:8,\r\n";
  r += "    d:false,\n";
  // The modulus decides for both members: when it is empty, the exponent is left out too.
  if (!o.modulus.empty()) {
    r += "\t\tMR:'" + o.modulus + "',\n";
    r += "\t\tER:'" + o.exponent + "',\n";
  }
  // The meaning of a missing member flips with the version. With encryption on, 2025.1.3 writes
  // CrA:true and an older version writes nothing; with encryption skipped, the older one writes
  // sCrA:true and the newer one nothing.
  if (o.version.atLeast(2025, 1, 3)) {
    // From 2025.1.3 the page names what is on, not what is skipped.
    if (!o.switches.skipEncryption) {
      r += "\t\tCrA:true,\n";
    }
    if (!o.switches.skipCompression) {
      r += "\t\tCoA:true,\n";
    }
  } else {
    if (o.switches.skipEncryption) {
      r += "\t\tsCrA:true,\n";
    }
    if (o.switches.skipCompression) {
      r += "\t\tsCoA:true,\n";
    }
  }
  // These three members go together and depend on the token number alone.
  if (!o.tokenNumber.empty()) {
    r += "\t\te:'" + o.tokenNumber + "',\n";
    r += "\t\tf:'" + o.tokenKey + "',\n";
    r += "\t\tg:3,\n";
  }
  r += "\t\tpoll:false,\n";
  // Derived from the session number, so session 100000 gives '90'. It is the one member written
  // without a trailing comma, so new members belong before it.
  r += "\t\t\"ts\":'" + std::to_string(o.session % 97) + "'\n";
  std::string v = o.version.text();
  return "<!DOCTYPE html>\n<html lang=\"fr\">\n<head>\n<meta charset=\"utf-8\">\n"
         "<title>PRONOTE - Espace Professeurs - " +
         htmlEscape(o.establishment) +
         "</title>\n"
         "</head>\n<body>\n"
         "<div id=\"div_version\" style=\"display:none\">PRONOTE " +
         v +
         " - Espace Professeurs</div>\n"
         "<div id=\"id_body\"></div>\n"
         "<script type=\"text/javascript\">\n"
         "  try {\n"
         "    Start ({\n" +
         r +
         "    })\n"
         "  } catch (e) {\n"
         "    document.getElementById('id_body').textContent = 'Le site est en maintenance';\n"
         "  }\n"
         "</script>\n"
         "<noscript>Vous devez activer JavaScript.</noscript>\n"
         "</body>\n</html>\n";
}

std::string casChoicePage(const std::string& service) {
  // Encoding keeps any ? or & of the service address inside the one service parameter; the plain &
  // before profil then separates the two.
  std::string base = "/cas/login?service=" + urlEncode(service) + "&profil=";
  return "<!DOCTYPE html>\n<html lang=\"fr\">\n<head><meta charset=\"utf-8\">"
         "<title>ENT Simulé - Choix du profil</title></head>\n<body>\n"
         "<h1>Bienvenue sur l'ENT</h1>\n<p>Je suis :</p>\n<ul class=\"profils\">\n"
         "  <li><a class=\"btn\" href=\"" +
         htmlEscape(base + "eleve") +
         "\">Élève ou parent</a></li>\n"
         "  <li><a class=\"btn\" href=\"" +
         htmlEscape(base + "agent") +
         "\">Personnel de l'Éducation nationale</a></li>\n</ul>\n</body>\n</html>\n";
}

// Both variants post the assertion and the service address to /cas/relais as hidden fields. The
// self-submitting one sends the first form on load and has no button, so without scripts it stays
// where it is.
std::string casRelayPage(const std::string& assertion, const std::string& service,
                         bool selfSubmit) {
  // The explicit std::string is needed because the next operand is a plain character pointer, and
  // two of those cannot be added.
  return std::string(
             "<!DOCTYPE html>\n<html lang=\"fr\">\n<head><meta charset=\"utf-8\">"
             "<title>Redirection en cours</title></head>\n") +
         (selfSubmit ? "<body onload=\"document.forms[0].submit()\">\n" : "<body>\n") +
         "<noscript><p>Cliquez sur Continuer pour poursuivre.</p></noscript>\n"
         "<form method=\"post\" action=\"/cas/relais\">\n"
         "  <input type=\"hidden\" name=\"SAMLResponse\" value=\"" +
         htmlEscape(assertion) +
         "\">\n"
         "  <input type=\"hidden\" name=\"RelayState\" value=\"" +
         htmlEscape(service) + "\">\n" +
         (selfSubmit ? "" : "  <button type=\"submit\">Continuer</button>\n") +
         "</form>\n</body>\n</html>\n";
}

// The form posts back to an address that repeats the service, and the profile if there is one, so
// a failed attempt can show the same form again. The error paragraph and the code field appear
// only when asked for.
std::string casLoginPage(const std::string& service, const std::string& error,
                         const std::string& profile, const std::string& execution, bool askCode) {
  std::string action = "/cas/login?service=" + urlEncode(service);
  if (!profile.empty()) {
    action += "&profil=" + urlEncode(profile);
  }
  return "<!DOCTYPE html>\n<html lang=\"fr\">\n<head><meta charset=\"utf-8\">"
         "<title>Connexion - ENT Simulé</title></head>\n<body>\n"
         "<h1>Service d'authentification</h1>\n" +
         (error.empty() ? std::string()
                        : "<p class=\"errors\" role=\"alert\">" + htmlEscape(error) + "</p>\n") +
         "<form id=\"fm1\" method=\"post\" action=\"" + htmlEscape(action) +
         "\">\n"
         "  <label for=\"username\">Identifiant</label>\n"
         "  <input id=\"username\" name=\"username\" type=\"text\" autocomplete=\"username\">\n"
         "  <label for=\"password\">Mot de passe</label>\n"
         "  <input id=\"password\" name=\"password\" type=\"password\" "
         "autocomplete=\"current-password\">\n" +
         (askCode ? std::string("  <label for=\"code\">Code de vérification</label>\n"
                                "  <input id=\"code\" name=\"code\" type=\"text\" "
                                "inputmode=\"numeric\">\n")
                  : std::string()) +
         "  <input type=\"hidden\" name=\"execution\" value=\"" + htmlEscape(execution) +
         "\">\n"
         "  <input type=\"hidden\" name=\"_eventId\" value=\"submit\">\n"
         "  <button type=\"submit\" name=\"submitBtn\">Se connecter</button>\n"
         "</form>\n</body>\n</html>\n";
}

}  // namespace pronote_sim
