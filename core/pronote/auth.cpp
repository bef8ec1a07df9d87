/*
 * Signs a user in to Pronote and fills the session on the way. The start page's information is
 * stored first, then the channel is opened, then a challenge is exchanged: Identification returns
 * it, the solution is encrypted under a key derived from the secret, and Authentification returns
 * the session key. The sign-in then ends by loading the user, or stops with a SecurityError whose
 * handle carries what finishLoginManually() needs once the security step is done. Each stage reads
 * what the earlier ones left in PronoteSession, so their order is fixed.
 */
#include "core/pronote/auth.hpp"

#include <algorithm>
#include <stdexcept>

#include "core/common/text.hpp"
#include "core/crypto/cipher.hpp"
#include "core/crypto/digest.hpp"
#include "core/crypto/encoding.hpp"
#include "core/pronote/answer_reader.hpp"
#include "core/pronote/bootstrap.hpp"
#include "core/pronote/channel.hpp"
#include "core/pronote/encodings.hpp"

namespace ardelle::pronote {
namespace {

// The channel cipher with an explicit key material (session IV as IV).
std::string encryptWith(const SessionInformation& info, const std::string& keyMaterial,
                        const std::string& plain) {
  // MD5 gives a key and an IV of fixed length, however long the inputs are. decryptWith() mirrors
  // this line, so the two must change together.
  return crypto::toHex(
      crypto::aesCbcEncrypt(plain, crypto::md5(keyMaterial), crypto::md5(info.ivBytes())));
}
std::string decryptWith(const SessionInformation& info, const std::string& keyMaterial,
                        const std::string& hex) {
  return crypto::aesCbcDecrypt(crypto::fromHex(hex), crypto::md5(keyMaterial),
                               crypto::md5(info.ivBytes()));
}

// Absent and null both give "", so callers cannot tell them from an empty text; a number comes
// back as its JSON text, 5 as "5".
std::string memberText(const Json& o, const char* key) {
  if (!o.is_object()) {
    return {};
  }
  auto it = o.find(key);
  return it == o.end() ? std::string() : answers::textOrJson(*it);
}

// Only a JSON number equal to 1 counts: true and "1" do not, 1.0 does.
bool isOne(const Json& o, const char* key) {
  if (!o.is_object()) {
    return false;
  }
  auto it = o.find(key);
  return it != o.end() && it->is_number() && it->get<double>() == 1;
}

// How the sign-in was started. It sets the flags of the Identification request; Cas also keeps the
// login name out of the key and away from the case rules.
enum class Way { Password, Token, Cas };

struct Device {
  std::string uuid;  // empty: no device members at all
  bool alreadyRegistered = false;
};

Json identificationData(const PronoteSession& session, Way way, const std::string& loginName,
                        const Device& device) {
  Json d = Json::object();
  d["genreConnexion"] = 0;
  d["genreEspace"] = session.information->accountKind;
  d["identifiant"] = loginName;
  d["pourENT"] = way == Way::Cas;
  d["enConnexionAuto"] = false;
  d["demandeConnexionAuto"] = false;
  d["loginTokenSAV"] = "";
  // With a uuid, a token sign-in sends (true, false) for the next two flags, a password or CAS
  // sign-in from a new device (false, true), and one from a registered device (false, false).
  if (!device.uuid.empty()) {
    d["enConnexionAppliMobile"] = way == Way::Token;
    d["demandeConnexionAppliMobile"] = way != Way::Token && !device.alreadyRegistered;
    d["demandeConnexionAppliMobileJeton"] = false;
    d["uuidAppliMobile"] = device.uuid;
    // alreadyRegistered plays no part for Way::Token, which sends the description in either case.
    if (way != Way::Token && device.alreadyRegistered) {
      d["informationsAppareil"] = nullptr;
    } else {
      d["informationsAppareil"] = {{"modele", "iPhone18,3"}, {"platforme", "iOS"}};
    }
  }
  return d;
}

// Turns the Acces code into an exception. A missing or non-integer code and unknown numbers pass,
// as 0 does; sessionKeyFrom() must then still find a readable key in the answer.
void checkAccess(const Json& auth) {
  auto it = auth.find("Acces");
  if (it == auth.end() || !it->is_number_integer()) {
    return;
  }
  const auto acces = it->get<long long>();
  switch (acces) {
    case 0:
      return;
    case 1:
      throw BadCredentialsError();
    case 2:
    case 3:
    case 4:
    case 5:
    case 7:
    case 8:
      throw AccessDeniedError();
    case 6:
    case 10:
      throw AccountDisabledError();
    // The server supplies the wording here: title "A" and message "B" give "A B", and a missing
    // message is shown as "(none)".
    case 9: {
      auto msg = auth.find("AccesMessage");
      if (msg == auth.end() || !msg->is_object()) {
        return;
      }
      const std::string title = memberText(*msg, "titre");
      const std::string text = msg->contains("message") ? memberText(*msg, "message") : "(none)";
      throw AuthenticateError(title.empty() ? text : title + " " + text);
    }
    default:
      return;
  }
}

// The decrypted text is a comma-separated list of decimal byte values: "72,105" becomes the bytes
// 0x48 0x69. A missing, undecryptable or malformed key is reported as bad credentials, because a
// wrong secret gives wrong key material and so an unreadable text.
std::string sessionKeyFrom(const SessionInformation& info, const std::string& keyMaterial,
                           const Json& auth) {
  const std::string cle = memberText(auth, "cle");
  if (cle.empty()) {
    throw BadCredentialsError();
  }
  std::string plain;
  try {
    plain = decryptWith(info, keyMaterial, cle);
  } catch (const std::exception&) {
    throw BadCredentialsError();
  }
  std::string key;
  size_t start = 0;
  // "<=" lets an empty text or a trailing comma yield an empty part, which is refused: for "1,2,"
  // start reaches 4, the size, and stoi() throws on "". After a normal last part start is size + 1
  // and the loop ends.
  while (start <= plain.size()) {
    size_t comma = plain.find(',', start);
    if (comma == std::string::npos) {
      comma = plain.size();
    }
    const std::string part = plain.substr(start, comma - start);
    int value = -1;
    try {
      size_t used = 0;
      value = std::stoi(part, &used);
      // stoi() stops quietly at the first non-digit, so "12x" would pass as 12 without this test.
      if (used != part.size()) {
        value = -1;
      }
    } catch (const std::exception&) {
      value = -1;
    }
    if (value < 0 || value > 255) {
      throw BadCredentialsError();
    }
    key.push_back(static_cast<char>(value));
    start = comma + 1;
  }
  return key;
}

// Identification, challenge, Authentification and session key; then the
// security step or the end of the sign-in.
LoginResult challengeAndFinish(PronoteSession& session, Way way, std::string loginName,
                               std::string secret, const Device& device,
                               const std::string& handleUsername) {
  const Json identityAnswer =
      request(session, "Identification",
              buildPayload(session, identificationData(session, way, loginName, device)));
  const Json identity = responseData(session, identityAnswer);
  if (!identity.is_object()) {
    throw BadCredentialsError();
  }
  // The case rules come from the Identification answer, so the key cannot be built earlier. Both
  // parameters are moved from here: later code must use compared, or handleUsername for the name
  // before any lower-casing.
  const challenge::Credentials compared = challenge::applyCaseRules(
      identity, way == Way::Cas, {std::move(loginName), std::move(secret)});

  const SessionInformation& info = *session.information;
  const std::string key =
      challenge::keyMaterial(way == Way::Cas ? std::string() : compared.loginName,
                             memberText(identity, "alea"), compared.secret);
  // Throws when the secret cannot decrypt the challenge, in which case Authentification is not
  // sent.
  const std::string solution = challenge::solve(memberText(identity, "challenge"), key, info);

  Json authData = Json::object();
  authData["connexion"] = 0;
  authData["challenge"] = solution;
  authData["espace"] = info.accountKind;
  const Json authAnswer = request(session, "Authentification", buildPayload(session, authData));
  const Json auth = responseData(session, authAnswer);
  if (!auth.is_object()) {
    throw BadCredentialsError();
  }
  // Goes before the key is read, so that a refusal gets its own error instead of the bad
  // credentials error a missing "cle" would give.
  checkAccess(auth);
  // The material that solved the challenge also decrypts the session key. It is stored before the
  // branch below because securitySave() encrypts with it.
  session.information->aesKey = sessionKeyFrom(*session.information, key, auth);

  // After a CAS sign-in the name to keep is Pronote's own; otherwise the one
  // the teacher typed.
  const std::string login = memberText(identity, "login");
  const std::string username = way == Way::Cas && !login.empty() ? login : handleUsername;
  // The mere presence of the member stops the sign-in, whatever it holds. The session stays usable
  // for securitySource() and securitySave(), after which finishLoginManually() takes the three
  // values kept in the handle's context.
  if (auth.contains("actionsDoubleAuth")) {
    throw SecurityError(readSecurityHandle(auth, identity, username));
  }
  return finishLoginManually(session, auth, identity, username);
}

// The instance is replaced by one with just the version set, so values of an earlier sign-in do
// not carry over.
void storeStart(PronoteSession& session, SessionStart start) {
  session.information = std::move(start.information);
  InstanceParameters versionOnly;
  versionOnly.version = start.version;
  session.instance = versionOnly;
}

// Common end of both CAS entry points, which must have called storeStart(). The tokenNumber and
// tokenKey of the session information act as login name and secret.
LoginResult casContinuation(PronoteSession& session, const std::string& deviceUUID,
                            bool knownDevice,
                            const std::optional<std::string>& navigatorIdentifier) {
  openChannel(session, navigatorIdentifier);
  const std::string loginName = session.information->tokenNumber.value_or("");
  const std::string secret = session.information->tokenKey.value_or("");
  Device device;
  // A known device leaves the uuid empty, so no device members are sent at all; a password sign-in
  // sends the uuid even then.
  if (!knownDevice) {
    device.uuid = deviceUUID;
  }
  return challengeAndFinish(session, Way::Cas, loginName, secret, device, loginName);
}

}  // namespace

namespace challenge {

// Used for solving the challenge and for decrypting the session key, so the order of the parts
// matters to both. CAS passes an empty name, which leaves the hash alone.
std::string keyMaterial(const std::string& loginName, const std::string& alea,
                        const std::string& secret) {
  return loginName + crypto::toHex(crypto::sha256(alea + secret), true);
}

// With modeCompLog 1 and modeCompMdp absent, "Bob" and "PassWord" become "bob" and "PassWord". The
// secret is lower-cased for tokens and CAS too when the answer asks for it.
Credentials applyCaseRules(const Json& identity, bool casWay, Credentials typed) {
  if (!casWay && isOne(identity, "modeCompLog")) {
    typed.loginName = text::toLowerCase(typed.loginName);
  }
  if (isOne(identity, "modeCompMdp")) {
    typed.secret = text::toLowerCase(typed.secret);
  }
  return typed;
}

// Decrypts the challenge, drops every second character and encrypts the rest under the same key:
// "aXbYc" becomes "abc".
std::string solve(const std::string& challengeHex, const std::string& keyMaterial,
                  const SessionInformation& info) {
  std::string plain;
  try {
    plain = decryptWith(info, keyMaterial, challengeHex);
  } catch (const std::exception&) {
    throw BadCredentialsError();
  }
  // A wrong key can still decrypt to random bytes with valid padding, which this test mostly
  // catches. The loop below also relies on it, since it takes each character's length from the
  // lead byte alone.
  if (!text::isValidUtf8(plain)) {
    throw BadCredentialsError();
  }
  // Keep every other character (code point), starting with the first.
  std::string kept;
  size_t index = 0;
  for (size_t i = 0; i < plain.size();) {
    const auto c = static_cast<unsigned char>(plain[i]);
    // For "é" the lead byte is 0xC3, and 0xC3 & 0xE0 is 0xC0, so both bytes are kept or dropped
    // together; counting bytes would split the character.
    const size_t len = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : 4;
    if (index % 2 == 0) {
      kept.append(plain, i, len);
    }
    i += len;
    ++index;
  }
  return encryptWith(info, keyMaterial, kept);
}

}  // namespace challenge

// Only the "ressource" object is required; other members fall back to empty or zero. The returned
// user has at least one resource, which finishLoginManually() relies on when it selects index 0.
PronoteUser readUser(const Json& data) {
  if (!data.is_object() || !data.contains("ressource") || !data["ressource"].is_object()) {
    throw std::runtime_error("ParametresUtilisateur: the answer has no user resource");
  }
  const Json& r = data["ressource"];
  PronoteUser user;
  user.id = memberText(r, "N");
  user.kind = answers::intAt(r, "G", 0);
  user.name = memberText(r, "L");
  auto toResource = [](const Json& e) {
    return UserResource{memberText(e, "N"), answers::intAt(e, "G", 0), memberText(e, "L"), e};
  };
  // For these kinds the user is the one resource and listeRessources is ignored. Others get one
  // entry per listed element, or themselves when the list is empty or missing.
  const bool ownResource = user.kind == 3 || user.kind == 4 ||  // teacher, student resources
                           user.kind == static_cast<int>(AccountKind::Teacher) ||
                           user.kind == static_cast<int>(AccountKind::Student);
  // A named copy, because list may refer into it; handing passAt()'s temporary straight to
  // typedInner() could leave that reference dangling.
  const Json listMember = answers::passAt(r, "listeRessources");
  const Json& list = typedInner(listMember);
  if (!ownResource && list.is_array() && !list.empty()) {
    for (const auto& e : list) {
      user.resources.push_back(toResource(e));
    }
  } else {
    user.resources.push_back(toResource(r));
  }
  if (auto a = data.find("autorisations"); a != data.end() && a->is_object()) {
    auto adv = a->find("AvecDiscussionAvancee");
    user.authorizations.hasAdvancedDiscussionEditor =
        adv != a->end() && adv->is_boolean() && adv->get<bool>();
  }
  user.raw = data;
  return user;
}

SecurityHandle readSecurityHandle(const Json& auth, const Json& identity,
                                  const std::string& username) {
  SecurityHandle h;
  h.availableSecurityModes = parseNumberList(answers::passAt(auth, "modesPossibles"));
  h.defaultSecurityMode = answers::passAt(auth, "modeSecurisationParDefaut");
  if (auto rules = auth.find("reglesSaisieMDP"); rules != auth.end() && rules->is_object()) {
    h.passwordRules.maxLength = answers::passAt(*rules, "max");
    h.passwordRules.minLength = answers::passAt(*rules, "min");
    h.passwordRules.rules = parseNumberList(answers::passAt(*rules, "regles"));
  }
  // The numbers select the steps asked of the user: [1,3] sets shouldCustomDoubleAuth and
  // shouldEnterPIN and leaves the other two false. Numbers not tested below have no flag.
  const auto actions = parseNumberList(answers::passAt(auth, "actionsDoubleAuth"));
  auto has = [&](long long v) {
    return std::find(actions.begin(), actions.end(), v) != actions.end();
  };
  h.shouldCustomPassword = has(0);
  h.shouldCustomDoubleAuth = has(1);
  h.shouldEnterPIN = has(3);
  h.shouldEnterSource = has(5);
  h.context = {auth, identity, username};
  return h;
}

LoginResult loginCredentials(PronoteSession& session, const CredentialsLogin& o) {
  SessionInformationOptions page;
  page.base = cleanURL(o.url);
  page.kind = o.kind;
  page.params = {{"fd", "1"}, {"login", "true"}, {"bydlg", kPasswordLoginBydlg}};
  page.mobile = o.mobile;
  // Has to precede openChannel() and the challenge, because it replaces the session information
  // they work with.
  storeStart(session, sessionInformation(page, *session.fetcher, *session.random));
  openChannel(session, o.navigatorIdentifier);
  return challengeAndFinish(session, Way::Password, o.username, o.password,
                            Device{o.deviceUUID, o.deviceAlreadyRegistered}, o.username);
}

LoginResult loginToken(PronoteSession& session, const TokenLogin& o) {
  SessionInformationOptions page;
  page.base = cleanURL(o.url);
  page.kind = o.kind;
  page.cookies = {"appliMobile=1"};
  page.params = {{"fd", "1"}, {"login", "true"}};
  page.mobile = o.mobile;
  storeStart(session, sessionInformation(page, *session.fetcher, *session.random));
  openChannel(session, std::nullopt);
  // The token takes the place of the password in the key. When the answer brings a new one,
  // finishLoginManually() returns it in result.token.
  return challengeAndFinish(session, Way::Token, o.username, o.token, Device{o.deviceUUID, false},
                            o.username);
}

LoginResult loginCAS(PronoteSession& session, const CasTicketLogin& o) {
  SessionInformationOptions page;
  page.base = cleanURL(o.url);
  page.kind = o.kind;
  // The CAS ticket goes into the page request; the credentials are read later, in
  // casContinuation(), from the resulting session information.
  page.params = {{"identifiant", o.identifiant}};
  page.mobile = false;
  page.userAgent = kDesktopBrowserUserAgent;
  storeStart(session, sessionInformation(page, *session.fetcher, *session.random));
  return casContinuation(session, o.deviceUUID, o.deviceAlreadyRegistered, o.navigatorIdentifier);
}

LoginResult loginCASFromHTML(PronoteSession& session, const CasPageLogin& o) {
  // The caller already holds the page, so its text is parsed instead of being requested.
  storeStart(session, sessionInformationFromHTML(o.page, o.url, *session.random));
  return casContinuation(session, o.deviceUUID, o.deviceAlreadyRegistered, o.navigatorIdentifier);
}

bool securitySource(PronoteSession& session, const std::string& name) {
  // size() counts bytes, so "é" uses two of the limit. A name of exactly kLimit bytes passes, and
  // a longer one is refused before any request is made.
  if (name.size() > static_cast<size_t>(SecuritySourceTooLongError::kLimit)) {
    throw SecuritySourceTooLongError();
  }
  Json data = Json::object();
  data["action"] = 2;
  data["libelle"] = name;
  const Json answer = request(session, "SecurisationCompteDoubleAuth", buildPayload(session, data));
  const Json& d = responseData(session, answer);
  return answers::boolAt(d, "dejaConnu", false);
}

void securitySave(PronoteSession& session, SecurityHandle& handle, const SecurityChoices& choices) {
  const SessionInformation& info = *session.information;
  Json data = Json::object();
  data["action"] = 3;
  // Only the choices that are set are sent. Password and PIN are encrypted under the session key,
  // so the challenge exchange must have finished first.
  if (choices.mode) {
    data["mode"] = *choices.mode;
  }
  if (choices.password) {
    data["nouveauMDP"] = encryptWith(info, info.aesKey, *choices.password);
  }
  if (choices.pin) {
    data["codePin"] = encryptWith(info, info.aesKey, *choices.pin);
  }
  if (choices.deviceName) {
    data["avecIdentification"] = true;
    data["strIdentification"] = *choices.deviceName;
  }
  const Json answer = request(session, "SecurisationCompteDoubleAuth", buildPayload(session, data));
  const Json& d = responseData(session, answer);
  if (d.is_object() && d.contains("jetonConnexionAppliMobile")) {
    // Assigning by key throws on a Json that holds, say, an array, so anything but an object is
    // replaced first.
    if (!handle.context.authentication.is_object()) {
      handle.context.authentication = Json::object();
    }
    // Stored in the handle because finishLoginManually() looks for the token in the authentication
    // it is given; passing the older answer would lose it.
    handle.context.authentication["jetonConnexionAppliMobile"] = d["jetonConnexionAppliMobile"];
  }
}

LoginResult finishLoginManually(PronoteSession& session, const Json& auth, const Json& identity,
                                const std::string& username) {
  const Json answer = request(session, "ParametresUtilisateur", Json::object());
  session.user = readUser(responseData(session, answer));
  // Selects the first resource before the channel may be opened again below.
  use(session, 0);
  // Periods already present mean the channel need not be opened again. Otherwise a known
  // navigatorIdentifier is passed on.
  if (!session.instance || session.instance->periods.empty()) {
    openChannel(session, session.instance
                             ? std::optional<std::string>(session.instance->navigatorIdentifier)
                             : std::nullopt);
  }
  LoginResult result;
  if (auth.is_object()) {
    if (auto t = auth.find("jetonConnexionAppliMobile"); t != auth.end() && t->is_string()) {
      result.token = t->get<std::string>();
    }
  }
  const std::string login = memberText(identity, "login");
  // Pronote's own login wins here for all ways of signing in; the given username serves only when
  // the answer has none.
  result.username = login.empty() ? username : login;
  result.kind = session.information->accountKind;
  result.url = session.information->url;
  result.navigatorIdentifier = session.instance ? session.instance->navigatorIdentifier : "";
  return result;
}

// Checks before it assigns, so a bad index, or a call before the user is loaded, throws and leaves
// the current resource as it was.
void use(PronoteSession& session, std::size_t index) {
  if (!session.user || index >= session.user->resources.size()) {
    throw std::out_of_range("the signed-in user has no resource " + std::to_string(index));
  }
  session.userResource = session.user->resources[index];
}

}  // namespace ardelle::pronote
