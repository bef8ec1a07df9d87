/*
 * Carries out one numbered function call at a time and turns its answer back into JSON.
 * openChannel comes first: it sends the session IV and stores the instance record whose version
 * picks the member names for later requests. request runs sendInQueue on the session's queue,
 * since that step advances the shared counter once for the request and once for the answer. The
 * wire functions layer hex, raw DEFLATE and AES-CBC, and map failed answers to typed errors.
 * fileLink builds an address with the same keys but leaves the counter alone.
 */
#include "core/pronote/channel.hpp"

#include <array>
#include <stdexcept>

#include "core/common/json_parse.hpp"
#include "core/common/log.hpp"
#include "core/crypto/cipher.hpp"
#include "core/crypto/compression.hpp"
#include "core/crypto/digest.hpp"
#include "core/crypto/encoding.hpp"
#include "core/http/url.hpp"
#include "core/pronote/answer_reader.hpp"
#include "core/pronote/encodings.hpp"
#include "core/pronote/errors.hpp"

namespace ardelle::pronote {
namespace {

// Both members hold 16 raw bytes, not hex text: the size of an AES-128 key and of a CBC IV.
struct Keys {
  std::string key;
  std::string iv;
};

// Key: MD5 of the key material (even an empty one). IV: MD5 of the session IV,
// or zeros for the very first request of a session.
Keys channelKeys(const SessionInformation& info, bool zeroIv) {
  return Keys{crypto::md5(info.aesKey),
              zeroIv ? std::string(16, '\0') : crypto::md5(info.ivBytes())};
}

// Reads up to three dot-separated numbers. "2025.1.3" gives 2025, 1, 3; "2024.1" stops after two
// and leaves minor at its default. A part that std::stoi cannot read becomes 0 instead of failing
// the whole answer.
ServerVersion parseVersion(const std::string& text) {
  ServerVersion v;
  int* parts[3] = {&v.year, &v.major, &v.minor};
  size_t start = 0;
  // A trailing dot makes start equal to the text size, which substr still accepts; one past that
  // would throw, hence the bound.
  for (int k = 0; k < 3 && start <= text.size(); ++k) {
    size_t dot = text.find('.', start);
    if (dot == std::string::npos) {
      dot = text.size();
    }
    try {
      *parts[k] = std::stoi(text.substr(start, dot - start));
    } catch (const std::exception&) {
      *parts[k] = 0;
    }
    start = dot + 1;
  }
  return v;
}

// `known` is the version the session already holds (the page's): an answer
// without versionPN keeps it rather than falling back to the oldest names.
InstanceParameters readInstanceParameters(const Json& data, const ServerVersion& known,
                                          const Clock& clock) {
  using namespace answers;
  InstanceParameters p;
  p.version = known;
  // at() throws when the member is missing, so openChannel checks for General before calling this.
  const Json& general = data.at("General");
  if (const Json* v = member(general, "versionPN"); v != nullptr && v->is_string()) {
    p.version = parseVersion(v->get<std::string>());
  }
  p.firstMonday = decodePronoteDate(passAt(general, "PremierLundi"), clock);
  for (const auto& e : listOf(general, "ListePeriodes")) {
    Period period;
    period.id = textAt(e, "N");
    period.kind = intAt(e, "G", 0);
    period.name = textAt(e, "L");
    period.startDate = decodePronoteDate(passAt(e, "dateDebut"), clock);
    period.endDate = decodePronoteDate(passAt(e, "dateFin"), clock);
    p.periods.push_back(std::move(period));
  }
  for (const auto& e : listOf(general, "ListeHeuresFin")) {
    p.endings.push_back(textAt(e, "L"));
  }
  // A value that is not a number leaves the default in place, while a number goes through intAt
  // and can still be refused.
  if (const Json* b = member(general, "PlacesParJour"); b != nullptr && b->is_number()) {
    p.blocksPerDay = intAt(general, "PlacesParJour", 0);
  }
  p.navigatorIdentifier = textAt(data, "identifiantNav");
  return p;
}

// Must run as a task of the session's queue: it changes info.order and info.outOfStep without any
// lock of its own.
Json sendInQueue(PronoteSession& session, const std::string& function, const Json& payload) {
  if (!session.information) {
    throw std::logic_error("the session page has not been read");
  }
  SessionInformation& info = *session.information;
  const ProtocolNames names = protocolNames(session);
  if (info.outOfStep) {
    // The server would refuse the number and drop the session; say so now
    // rather than after another wait on a server that stopped answering.
    throw SessionExpiredError();
  }

  // Counted before sending, so a failed exchange still uses up its number. From 0, the first
  // request carries 1, its answer makes the counter 2, and the next request carries 3.
  info.order += 1;
  const bool zeroIv = info.order == 1;
  const Keys keys = channelKeys(info, zeroIv);
  // The counter is encrypted as decimal text. A number of up to 15 digits pads to one 16-byte
  // block, so this is 32 hex characters, used in both the URL and the envelope.
  const std::string order =
      crypto::toHex(crypto::aesCbcEncrypt(std::to_string(info.order), keys.key, keys.iv));
  const std::string url = info.url + "/appelfonction/" + std::to_string(info.accountKind) + "/" +
                          std::to_string(info.id) + "/" + order;

  Json envelope = Json::object();
  envelope[names.session] = info.id;
  envelope[names.order] = order;
  envelope[names.requestName] = function;
  // The payload must use the same IV choice as the order number above, so both take zeroIv from
  // the one counter value.
  envelope[names.secureData] = wire::encodePayload(info, payload, zeroIv);

  log::info("[RequestFN] " + function + " → " + http::pathOf(url) +
            " (order: " + std::to_string(info.order) + ")");
  FetcherRequest req;
  req.url = url;
  req.method = "POST";
  req.headers = {{"Content-Type", "application/json"}, {"User-Agent", kMobileAppUserAgent}};
  req.content = envelope.dump();
  FetcherResponse res;
  try {
    res = session.fetcher->fetch(req);
  } catch (const TimeoutError&) {
    info.outOfStep = true;
    throw;
  }
  log::info("[RequestFN] " + function + " response status: " + std::to_string(res.status) +
            ", content length: " + std::to_string(res.content.size()));

  // Counts the answer before decoding it, so an answer that cannot be read does not shift the
  // numbering of later requests.
  info.order += 1;
  try {
    return wire::decodeAnswerBody(info, protocolNames(session), res.content);
  } catch (const std::exception&) {
    wire::rethrowAnswerFailure(res.content);
  }
}

}  // namespace

// Tests the newest threshold first, because 2025.1.3 also passes the 2024.3.9 check. The middle
// range, such as 2024.3.9 itself, mixes the new "data" and "Signature" with the older envelope
// names.
ProtocolNames protocolNames(const ServerVersion& v) {
  if (v.atLeast(2025, 1, 3)) {
    return {"data", "Signature", "session", "no", "id", "dataSec"};
  }
  if (v.atLeast(2024, 3, 9)) {
    return {"data", "Signature", "session", "numeroOrdre", "nom", "donneesSec"};
  }
  return {"donnees", "_Signature_", "session", "numeroOrdre", "nom", "donneesSec"};
}

ProtocolNames protocolNames(const PronoteSession& session) {
  return protocolNames(session.instance ? session.instance->version : ServerVersion{});
}

Json buildPayload(const PronoteSession& session, Json data, std::optional<int> tab) {
  const ProtocolNames names = protocolNames(session);
  Json payload = Json::object();
  if (!data.is_null()) {
    payload[names.data] = std::move(data);
  }
  // Checks for presence, not value, so tab 0 still produces a signature.
  if (tab) {
    payload[names.signature] = {{"onglet", *tab}};
  }
  return payload;
}

Json request(PronoteSession& session, const std::string& function, const Json& payload) {
  return session.queue.run([&] { return sendInQueue(session, function, payload); });
}

// The result refers into response, so the caller must keep that object alive while using it. The
// static null covers the absent case without returning a dead reference.
const Json& responseData(const PronoteSession& session, const Json& response) {
  static const Json kNull;
  auto it = response.find(protocolNames(session).data);
  return it == response.end() ? kNull : *it;
}

// The target goes out twice, in the data and as the signature's tab: navigate(session, 16, 7)
// sends onglet 16 and ongletPrec 7, signed with onglet 16.
Json navigate(PronoteSession& session, int target, int previous) {
  return request(session, "Navigation",
                 buildPayload(session, {{"onglet", target}, {"ongletPrec", previous}}, target));
}

InstanceParameters openChannel(PronoteSession& session,
                               const std::optional<std::string>& navigatorIdentifier) {
  if (!session.information) {
    throw std::logic_error("the session page has not been read");
  }
  const SessionInformation& info = *session.information;
  const std::string iv = info.ivBytes();
  std::string token;
  // The IV takes one of three forms: plain Base64, RSA then Base64 in 64-character lines, or RSA
  // then Base64 on a single line when the key does not come from constants.
  if (info.rsaFromConstants && !info.http) {
    token = crypto::base64Encode(iv);
  } else {
    token = crypto::base64Encode(crypto::rsaEncrypt(iv, info.rsaModulus, info.rsaExponent));
    if (info.rsaFromConstants) {
      std::string wrapped;
      // Puts a line break between chunks but not after the last one: 172 characters become lines
      // of 64, 64 and 44.
      for (size_t i = 0; i < token.size(); i += 64) {
        wrapped += token.substr(i, 64);
        if (i + 64 < token.size()) {
          wrapped += "\r\n";
        }
      }
      token = std::move(wrapped);
    }
  }
  Json inner = Json::object();
  inner["identifiantNav"] = navigatorIdentifier ? Json(*navigatorIdentifier) : Json();
  inner["Uuid"] = token;
  Json payload = Json::object();
  // The version that names this member may not be known yet, so the same parameters go out under
  // both names, and the answer is looked up under both.
  payload["data"] = inner;
  payload["donnees"] = inner;

  const Json response = request(session, "FonctionParametres", payload);
  Json data = response.contains("data") ? response["data"] : answers::passAt(response, "donnees");
  if (!data.is_object()) {
    data = Json::object();
  }

  // Without versionPN the page's version still holds: forgetting it would
  // switch a current server to the oldest member names.
  const ServerVersion known = session.instance ? session.instance->version : ServerVersion{};
  InstanceParameters result;
  // An answer without General still yields a usable record: the known or sent version, the current
  // Paris time as first Monday, and no periods read.
  if (!data.contains("General")) {
    result.version = known;
    if (auto v = data.find("versionPN"); v != data.end() && v->is_string()) {
      result.version = parseVersion(v->get<std::string>());
    }
    result.firstMonday = parisNow(*session.clock);
    result.navigatorIdentifier = answers::textAt(data, "identifiantNav");
  } else {
    result = readInstanceParameters(data, known, *session.clock);
  }
  if (navigatorIdentifier && result.navigatorIdentifier.empty()) {
    result.navigatorIdentifier = *navigatorIdentifier;
  }
  // Stored once everything has been read, so a failure above leaves the previous record in place.
  session.instance = result;
  return result;
}

FileLink fileLink(const PronoteSession& session, const Json& entry) {
  FileLink link;
  link.kind = answers::intAt(entry, "G", 0);
  link.name = answers::textAt(entry, "L");
  link.id = answers::textAt(entry, "N");
  // Kind 0 is a plain link: it needs no session information and uses the entry's name when there
  // is no url.
  if (link.kind == 0) {
    auto u = entry.find("url");
    link.url = (u != entry.end() && !u->is_null()) ? answers::textOrJson(*u) : link.name;
    return link;
  }
  if (!session.information) {
    throw std::logic_error("the session page has not been read");
  }
  const SessionInformation& info = *session.information;
  Json ref = Json::object();
  ref["N"] = answers::passAt(entry, "N");
  ref["Actif"] = true;
  // Uses the hashed session IV even if no request has been sent yet, since a link carries no order
  // number.
  const Keys keys = channelKeys(info, false);
  link.url = info.url + "/FichiersExternes/" +
             crypto::toHex(crypto::aesCbcEncrypt(ref.dump(), keys.key, keys.iv)) + "/" +
             http::encodeComponent(link.name) + "?Session=" + std::to_string(info.id);
  return link;
}

Json toJson(const FileLink& link) {
  return {{"kind", link.kind}, {"name", link.name}, {"url", link.url}, {"id", link.id}};
}

namespace wire {

// Compression works on the hex text of the JSON, not on the JSON: {"a":1} becomes 14 hex
// characters, then 16 deflated bytes, then 32 encrypted bytes after padding, then 64 hex
// characters. Without compression the JSON bytes are encrypted directly.
Json encodePayload(const SessionInformation& info, const Json& payload, bool zeroIv) {
  if (info.skipEncryption && info.skipCompression) {
    return payload;
  }
  std::string bytes = payload.is_null() ? std::string() : payload.dump();
  if (!info.skipCompression) {
    bytes = crypto::deflateRaw(crypto::toHex(bytes));
  }
  if (info.skipEncryption) {
    return crypto::toHex(bytes);
  }
  const Keys keys = channelKeys(info, zeroIv);
  return crypto::toHex(crypto::aesCbcEncrypt(bytes, keys.key, keys.iv));
}

// Undoes hex, AES and DEFLATE in that order and then parses at once: unlike requests, answers have
// no inner hex layer.
Json decodeAnswerBody(const SessionInformation& info, const ProtocolNames& names,
                      const std::string& body) {
  const Json answer = parseJsonLimited(body);
  if (!answer.is_object()) {
    throw std::runtime_error("the answer is not a JSON object");
  }
  if (auto err = answer.find("Erreur"); err != answer.end()) {
    log::error("[RequestFN] server error: " + err->dump());
    std::string title = "Server Error";
    if (err->is_object()) {
      if (auto t = err->find("Titre"); t != err->end() && t->is_string()) {
        title = t->get<std::string>();
      }
    }
    throw ServerSideError(title);
  }
  auto secure = answer.find(names.secureData);
  if (secure == answer.end()) {
    throw std::runtime_error("the answer has no secure data");
  }

  Json payload;
  if (info.skipEncryption && info.skipCompression) {
    // With both layers off, the data may arrive as an embedded object or as JSON text; both are
    // accepted.
    payload = secure->is_string() ? parseJsonLimited(secure->get<std::string>()) : *secure;
  } else {
    if (!secure->is_string()) {
      throw std::runtime_error("the secure data is not text");
    }
    std::string bytes = crypto::fromHex(secure->get<std::string>());
    if (!info.skipEncryption) {
      // Even the answer to the first request uses the hashed session IV, although that request
      // itself went out with zeros.
      const Keys keys = channelKeys(info, false);
      bytes = crypto::aesCbcDecrypt(bytes, keys.key, keys.iv);
    }
    if (!info.skipCompression) {
      bytes = crypto::inflateRaw(bytes);
    }
    payload = parseJsonLimited(bytes);
  }
  if (!payload.is_object()) {
    throw std::runtime_error("the answer payload is not an object");
  }
  // A second place for errors: the exchange decoded well, but the payload's signature reports that
  // the function failed.
  if (auto sig = payload.find(names.signature); sig != payload.end() && sig->is_object()) {
    if (sig->contains("Erreur")) {
      auto m = sig->find("MessageErreur");
      throw ServerSideError(m != sig->end() && m->is_string() ? m->get<std::string>()
                                                              : std::string());
    }
  }
  return payload;
}

// Matches raw bytes, and the first hit wins. Phrases such as "La page a expir" stop before an
// accented letter, so they match however the accent is encoded.
std::exception_ptr answerFailureNamedBy(const std::string& body) {
  auto has = [&](const char* phrase) { return body.find(phrase) != std::string::npos; };
  if (has("La page a expir")) {
    return std::make_exception_ptr(SessionExpiredError());
  }
  if (has("Votre adresse IP ")) {
    return std::make_exception_ptr(SuspendedIPError());
  }
  if (has("La page dem") || has("Impossible d'a")) {
    return std::make_exception_ptr(PageUnavailableError());
  }
  if (has("Vous avez d")) {
    return std::make_exception_ptr(RateLimitedError());
  }
  if (has("s refus")) {
    return std::make_exception_ptr(AccessDeniedError());
  }
  return nullptr;
}

// Call this from inside a catch block: when the text names no known error, the bare throw passes
// on the exception being handled, and with none active it would end the program.
void rethrowAnswerFailure(const std::string& body) {
  if (auto named = answerFailureNamedBy(body)) {
    std::rethrow_exception(named);
  }
  throw;
}

}  // namespace wire
}  // namespace ardelle::pronote
