// Channel opening, sign-in, security step, user parameters and keep-alive.
#include <algorithm>
#include <cctype>

#include "sim/crypto.hpp"
#include "sim/functions/function_table.hpp"
#include "sim/instance.hpp"
#include "sim/text.hpp"

namespace pronote_sim {
namespace {

using Kind = FunctionFailure::Kind;

// A missing member or one of another type counts as false, so the text "true" does not set a flag.
bool flag(const Json& data, const char* name) {
  auto it = data.find(name);
  return it != data.end() && it->is_boolean() && it->get<bool>();
}

std::string text(const Json& data, const char* name) {
  auto it = data.find(name);
  return it != data.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Channel keys derived from a sign-in secret, as the client derives them.
std::string challengeKeyMaterial(const std::string& login, const std::string& alea,
                                 const std::string& secret) {
  // The client has to build exactly the same text, so the order of the parts matters: the random
  // value goes before the secret inside the hash, and the login stays outside it.
  return login + crypto::toHex(crypto::sha256(alea + secret), true);
}

// Opens the channel by taking the session's IV from the Uuid member. It may be called again in the
// same session, provided that the IV is the same.
Json fonctionParametres(CallContext& c) {
  SessionState& s = c.session;
  std::string token = text(c.data, "Uuid");
  std::string iv;
  try {
    std::string raw = crypto::fromBase64(token);
    Fixture f = c.instance.fixture();
    // With no key in the page the client falls back on a public key whose
    // private half this instance does not hold; it then sends the IV itself.
    iv = f.builtinKey ? raw : c.instance.rsa().decrypt(raw);
  } catch (const std::exception&) {
    throw FunctionFailure(Kind::ServerError, "Identifiant de chiffrement (Uuid) illisible.");
  }
  if (iv.size() != 16) {
    throw FunctionFailure(Kind::ServerError, "Identifiant de chiffrement (Uuid) invalide.");
  }
  // The challenge keys are derived from this IV, so changing it partway would leave client and
  // server with different keys.
  if (!s.iv.empty() && s.iv != iv) {
    throw FunctionFailure(Kind::ServerError,
                          "Identifiant de chiffrement (Uuid) différent de celui de la session.");
  }
  s.iv = iv;
  // The stage moves only from PageLoaded, so repeating the call does not throw a session that is
  // further along back to the start.
  if (s.stage == Stage::PageLoaded) {
    s.stage = Stage::ChannelOpen;
  }
  auto nav = c.data.find("identifiantNav");
  // An id sent by the client wins, then the one the session already has. A random one is made when
  // there is neither.
  if (nav != c.data.end() && nav->is_string() && !nav->get<std::string>().empty()) {
    s.navigatorId = *nav;
  } else if (s.navigatorId.empty()) {
    s.navigatorId = crypto::toHex(crypto::randomBytes(16));
  }
  return {{"identifiantNav", s.navigatorId},
          {"General", c.instance.school().general(s.version.text())}};
}

// First half of the sign-in: finds the account and its secret, then sends a challenge encrypted
// under a key derived from them. authentification checks the reply against the values left in the
// session.
Json identification(CallContext& c) {
  SessionState& s = c.session;
  if (s.stage != Stage::ChannelOpen) {
    throw FunctionFailure(Kind::ServerError, "Identification hors séquence.");
  }
  Fixture f = c.instance.fixture();
  const bool cas = flag(c.data, "pourENT");
  const bool tokenWay = flag(c.data, "enConnexionAppliMobile");
  std::string login = text(c.data, "identifiant");
  s.deviceUuid = text(c.data, "uuidAppliMobile");
  s.newDevice = flag(c.data, "demandeConnexionAppliMobile");
  // The CAS flag takes precedence when both flags are set.
  s.way = cas ? SignInWay::Cas : (tokenWay ? SignInWay::Token : SignInWay::Credentials);

  std::string alea = crypto::randomAlnum(16);
  std::string secret;
  // Stays empty for a CAS sign-in, where the key is then made from the hash alone.
  std::string keyLogin;
  std::optional<Account> account;
  if (cas) {
    // The page of a CAS session named the login (e) and the key (f).
    if (auto cs = c.instance.casSession(login); cs && login == s.casTokenNumber) {
      account = c.instance.findAccount(cs->first, false);
      secret = cs->second;
    }
  } else {
    account = c.instance.findAccount(login, f.modeCompLog == 1);
    // Unless modeCompLog is 1, the login has to equal the username exactly, letter case included.
    if (account && f.modeCompLog != 1 && account->username != login) {
      account.reset();
    }
    keyLogin = f.modeCompLog == 1 ? lowerCase(login) : login;
    if (account && tokenWay) {
      // For a token sign-in the saved token replaces the password as the secret. It is looked up
      // by account and device, and without one the account is dropped, so the request continues
      // like one for an unknown login.
      auto token = c.instance.tokenFor(account->username, s.deviceUuid, false);
      if (token) {
        secret = *token;
      } else {
        account.reset();
      }
    } else if (account) {
      secret = account->password;
    }
  }
  if (f.modeCompMdp == 1) {
    secret = lowerCase(secret);
  }
  // An unknown account still gets a challenge, under a key nobody holds, so
  // the answer does not tell which accounts exist.
  if (!account) {
    secret = crypto::randomAlnum(24);
  }
  // An empty username is how authentification learns that no account was found.
  s.username = account ? account->username : std::string();
  s.challengeKeyMaterial = challengeKeyMaterial(keyLogin, alea, secret);
  s.challengePlain = crypto::randomAlnum(64);
  s.stage = Stage::Identified;
  Json out = {{"alea", alea},
              {"modeCompLog", f.modeCompLog},
              {"modeCompMdp", f.modeCompMdp},
              {"challenge",
               encryptHex(s.challengePlain, ChannelKeys::derive(s.challengeKeyMaterial, s.iv))}};
  // The login is added only when a CAS sign-in found its account; other clients sent it
  // themselves.
  if (cas && account) {
    out["login"] = account->username;
  }
  return out;
}

// Second half of the sign-in: checks the solved challenge, applies the account's access code, then
// sends a session key. It ends in Authenticated, or in SecurityPending when the device must first
// be confirmed.
Json authentification(CallContext& c) {
  SessionState& s = c.session;
  if (s.stage != Stage::Identified) {
    throw FunctionFailure(Kind::ServerError, "Authentification hors séquence.");
  }
  // One attempt per identification: a failed answer needs a new challenge.
  s.stage = Stage::ChannelOpen;
  ChannelKeys keys = ChannelKeys::derive(s.challengeKeyMaterial, s.iv);
  std::string expected;
  // The solution is the characters at even positions: a1b2 would give ab, and the 64 characters
  // sent give 32.
  for (std::size_t i = 0; i < s.challengePlain.size(); i += 2) {
    expected.push_back(s.challengePlain[i]);
  }
  std::string solution;
  try {
    solution = decryptHex(text(c.data, "challenge"), keys);
  } catch (const std::exception&) {
    // An unreadable reply becomes an empty solution, which cannot equal the 32 expected
    // characters, so it ends as an ordinary failed sign-in.
    solution.clear();
  }
  std::optional<Account> account =
      s.username.empty() ? std::nullopt : c.instance.findAccount(s.username, false);
  // An unknown account and a wrong secret get the same answer, in keeping with the challenge sent
  // for unknown logins.
  if (!account || solution != expected) {
    return {{"Acces", 1}};
  }
  const int acces = account->acces;
  // Codes 1 to 8 and 10 refuse the sign-in. Code 9 does so only when a message is present; without
  // one the sign-in goes on and the code is reported beside the key.
  const bool refused =
      (acces >= 1 && acces <= 8) || acces == 10 || (acces == 9 && account->accesMessagePresent);
  if (refused) {
    Json out = {{"Acces", acces}};
    if (account->accesMessagePresent) {
      Json m = Json::object();
      if (account->accesTitle) {
        m["titre"] = *account->accesTitle;
      }
      if (account->accesMessage) {
        m["message"] = *account->accesMessage;
      }
      out["AccesMessage"] = m;
    }
    return out;
  }
  std::string sessionKey = crypto::randomBytes(16);
  std::string list;
  // The key is sent as decimal numbers, so bytes 0x01 and 0xFF become "1,255". Reading them as
  // unsigned char matters, since a signed char would turn 0xFF into -1.
  for (unsigned char b : sessionKey) {
    if (!list.empty()) {
      list += ",";
    }
    list += std::to_string(static_cast<int>(b));
  }
  // The new key travels encrypted under the challenge keys, which the client has just shown it can
  // derive.
  Json out = {{"cle", encryptHex(list, keys)},
              {"libelleUtil", account->displayName},
              {"modeSecurisationParDefaut", 0}};
  if (acces != 0) {
    out["Acces"] = acces;
  }
  // Keeps the raw 16 bytes, not the comma-separated text that was sent.
  s.nextKeyMaterial = sessionKey;
  const bool device = !s.deviceUuid.empty();
  if (s.way == SignInWay::Token) {
    // Saved tokens are rotated: the one just used stops working.
    if (auto old = c.instance.tokenFor(account->username, s.deviceUuid, false)) {
      c.instance.revokeToken(*old);
    }
  }
  // The extra step needs four things together: a security mode on the account, a device id, a
  // sign-in without token, and a device not yet known. A client that sends no device id goes
  // straight through.
  bool step = account->security != SecurityMode::None && device && s.way != SignInWay::Token &&
              !c.instance.deviceKnown(*account, s.deviceUuid);
  if (step) {
    bool pin = account->security == SecurityMode::Pin;
    // The V members here are strings holding a list as text, not JSON arrays.
    out["actionsDoubleAuth"] = {{"_T", 26}, {"V", pin ? "[3]" : "[5]"}};
    out["modesPossibles"] = {{"_T", 26}, {"V", "[1,3]"}};
    out["modeSecurisationParDefaut"] = pin ? 3 : 1;
    out["reglesSaisieMDP"] = {{"min", 8}, {"max", 32}, {"regles", {{"_T", 26}, {"V", "[]"}}}};
    // Returns before any token is issued; securisation issues it once the step is complete.
    s.stage = Stage::SecurityPending;
    return out;
  }
  if (device) {
    out["jetonConnexionAppliMobile"] = c.instance.issueToken(account->username, s.deviceUuid);
  }
  s.stage = Stage::Authenticated;
  return out;
}

// Completes the step that authentification left pending. Action 2 only asks whether a device name
// is taken and leaves the stage alone, so it can be repeated; action 3 does the actual
// confirmation.
Json securisation(CallContext& c) {
  SessionState& s = c.session;
  if (s.stage != Stage::SecurityPending) {
    throw FunctionFailure(Kind::Signature, "Aucune sécurisation de compte n'est en cours.");
  }
  auto account = c.instance.findAccount(s.username, false);
  if (!account) {
    throw FunctionFailure(Kind::Signature, "Compte inconnu.");
  }
  auto action = c.data.find("action");
  // A missing or non-integer action becomes -1 and is refused below as unknown.
  int a = action != c.data.end() && action->is_number_integer() ? action->get<int>() : -1;
  if (a == 2) {
    std::string name = text(c.data, "libelle");
    return {{"dejaConnu", c.instance.deviceNameKnown(account->username, name)}};
  }
  if (a != 3) {
    throw FunctionFailure(Kind::Signature, "Action de sécurisation inconnue.");
  }
  // These keys come from the session's own key material, no longer from the sign-in challenge.
  ChannelKeys keys = ChannelKeys::derive(s.keyMaterial, s.iv);
  // Separates an absent member, which gives nullopt, from one that cannot be decrypted, which is
  // an error. This lets the new password be optional.
  auto decrypt = [&](const char* member) -> std::optional<std::string> {
    auto it = c.data.find(member);
    if (it == c.data.end() || !it->is_string()) {
      return std::nullopt;
    }
    try {
      return decryptHex(it->get<std::string>(), keys);
    } catch (const std::exception&) {
      throw FunctionFailure(Kind::Signature, "Donnée chiffrée illisible.");
    }
  };
  // The PIN is checked before the password or device is touched. A wrong one leaves the stage at
  // SecurityPending, so the client can try again.
  if (account->security == SecurityMode::Pin) {
    auto pin = decrypt("codePin");
    if (!pin) {
      throw FunctionFailure(Kind::Signature, "Le code PIN est requis.");
    }
    if (*pin != account->pin) {
      throw FunctionFailure(Kind::Signature, "Le code PIN saisi est incorrect.");
    }
  }
  if (auto pw = decrypt("nouveauMDP")) {
    // The same minimum of 8 that authentification announces in reglesSaisieMDP, counted here in
    // bytes.
    if (pw->size() < 8) {
      throw FunctionFailure(Kind::Signature, "Le mot de passe est trop court.");
    }
    c.instance.updateFixture([&](Fixture& f) {
      for (auto& acc : f.accounts) {
        if (acc.username == account->username) {
          acc.password = *pw;
        }
      }
    });
  }
  // Naming the device is optional in PIN mode but required in Notify mode, where a request without
  // the flag is refused.
  if (flag(c.data, "avecIdentification")) {
    std::string name = text(c.data, "strIdentification");
    if (name.empty() || name.size() > 30) {
      throw FunctionFailure(Kind::Signature,
                            "Le nom de l'appareil doit compter de 1 à 30 caractères.");
    }
    if (!s.deviceUuid.empty()) {
      c.instance.registerDevice(account->username, s.deviceUuid, name);
    }
  } else if (account->security == SecurityMode::Notify) {
    throw FunctionFailure(Kind::Signature, "Nommez l'appareil pour le reconnaître.");
  }
  s.stage = Stage::Authenticated;
  Json out = Json::object();
  if (!s.deviceUuid.empty()) {
    out["jetonConnexionAppliMobile"] = c.instance.issueToken(account->username, s.deviceUuid);
  }
  return out;
}

Json parametresUtilisateur(CallContext& c) {
  SessionState& s = c.session;
  // SignedIn is accepted too, so a client may ask for its parameters again.
  if (s.stage != Stage::Authenticated && s.stage != Stage::SignedIn) {
    throw FunctionFailure(Kind::AccessDenied, "Accès refusé");
  }
  auto account = c.instance.findAccount(s.username, false);
  if (!account) {
    throw FunctionFailure(Kind::AccessDenied, "Accès refusé");
  }
  s.stage = Stage::SignedIn;
  Json resource = {{"N", account->id}, {"G", 3}, {"L", account->displayName}};
  // The list is built as a separate value inside with(), so nothing refers to the school's state
  // once the call returns.
  Json classes = c.instance.school().with([](Json& st) {
    Json out = Json::array();
    for (const auto& cl : st.value("classes", Json::array())) {
      out.push_back({{"N", cl["id"]}, {"G", cl.value("kind", 1)}, {"L", cl["name"]}});
    }
    return out;
  });
  resource["listeClassesGroupes"] = {{"_T", 24}, {"V", classes}};
  // Only the advanced editor right depends on the account; the other rights and the tab list are
  // fixed.
  return {{"ressource", resource},
          {"autorisations",
           {{"AvecDiscussion", true},
            {"AvecDiscussionAvancee", account->advancedDiscussionEditor},
            {"AvecSaisieCahierDeTexte", true},
            {"AvecSaisieAbsence", true}}},
          {"listeOnglets", Json::array({{{"G", 7}},
                                        {{"G", 13}},
                                        {{"G", 16}},
                                        {{"G", 23}},
                                        {{"G", 28}},
                                        {{"G", 89}},
                                        {{"G", 113}},
                                        {{"G", 131}}})}};
}

Json keepAlive(CallContext& /*c*/) { return Json::object(); }

}  // namespace

// Null counts as missing. The result refers into obj, so do not pass a temporary and keep the
// reference.
const Json& required(const Json& obj, const char* name) {
  auto it = obj.find(name);
  if (it == obj.end() || it->is_null()) {
    throw FunctionFailure(Kind::ServerError, std::string("Paramètre manquant : ") + name + ".");
  }
  return *it;
}

// The functions registered with false belong to the sign-in sequence. Apart from
// FonctionParametres they check the session stage themselves and refuse a call out of order.
void registerSessionFunctions(FunctionTable& table) {
  table.add("FonctionParametres", {fonctionParametres, false});
  table.add("Identification", {identification, false});
  table.add("Authentification", {authentification, false});
  table.add("SecurisationCompteDoubleAuth", {securisation, false});
  table.add("ParametresUtilisateur", {parametresUtilisateur, false});
  table.add("Presence", {keepAlive, true});
  table.add("Navigation", {keepAlive, true});
}

}  // namespace pronote_sim
