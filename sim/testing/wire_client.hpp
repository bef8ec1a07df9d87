/*
 * Test code plays the browser's side of the protocol against an instance on loopback. A typical
 * run loads a page, hands its body to readPage, then calls openChannel, signIn and data in that
 * order, because each step leaves state the next one needs. readPage sets the version, member
 * names, switches and session; openChannel sets the IV material; signIn replaces the key material.
 * The channel functions go through call, which numbers, encrypts and decodes, while send carries
 * all HTTP traffic and keeps the cookies.
 */
#pragma once
// A minimal Pronote client for the instance's own tests: it reads pages and
// speaks the numbered channel the way the wire format describes, built
// directly on OpenSSL and the instance's vector-checked helpers.
#include <httplib.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rsa.h>

#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <stdexcept>
#include <string>

#include "sim/crypto.hpp"
#include "sim/wire.hpp"

namespace pronote_sim::testing {

// When failed is set, status stays 0 and both texts stay empty. An empty location also means the
// answer had no Location header.
struct HttpResult {
  int status = 0;
  std::string body;
  std::string location;
  bool failed = false;  // no complete answer (connection cut)
};

inline std::string rsaEncryptWithHexKey(const std::string& modulus, const std::string& exponent,
                                        const std::string& plain) {
  BIGNUM* n = nullptr;
  BIGNUM* e = nullptr;
  BN_hex2bn(&n, modulus.c_str());
  BN_hex2bn(&e, exponent.c_str());
  // The builder refers to n and e until OSSL_PARAM_BLD_to_param copies them, so they must outlive
  // that call.
  OSSL_PARAM_BLD* bld = OSSL_PARAM_BLD_new();
  OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_N, n);
  OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_E, e);
  OSSL_PARAM* params = OSSL_PARAM_BLD_to_param(bld);
  EVP_PKEY_CTX* fromdata = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
  EVP_PKEY* key = nullptr;
  EVP_PKEY_fromdata_init(fromdata);
  EVP_PKEY_fromdata(fromdata, &key, EVP_PKEY_PUBLIC_KEY, params);
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key, nullptr);
  EVP_PKEY_encrypt_init(ctx);
  EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING);
  std::size_t len = 0;
  const auto* in = reinterpret_cast<const unsigned char*>(plain.data());
  // With a null output this call only reports the size needed; the second call writes the bytes
  // and sets the final length.
  EVP_PKEY_encrypt(ctx, nullptr, &len, in, plain.size());
  std::string out(len, '\0');
  int rc =
      EVP_PKEY_encrypt(ctx, reinterpret_cast<unsigned char*>(out.data()), &len, in, plain.size());
  out.resize(len);
  EVP_PKEY_CTX_free(ctx);
  EVP_PKEY_free(key);
  EVP_PKEY_CTX_free(fromdata);
  OSSL_PARAM_free(params);
  OSSL_PARAM_BLD_free(bld);
  BN_free(n);
  BN_free(e);
  // Tested after all the frees, so the throw leaks none of the OpenSSL objects.
  if (rc != 1) {
    throw std::runtime_error("RSA encryption with the page's key failed");
  }
  return out;
}

class WireClient {
 public:
  explicit WireClient(int port) : port_(port), http_("127.0.0.1", port) {
    http_.set_read_timeout(30, 0);
  }

  // Keyed by name alone: a later Set-Cookie replaces the earlier value, and send adds the whole
  // map to each request.
  std::map<std::string, std::string> cookies;

  // extraCookies go out with this one request and are not stored in cookies.
  HttpResult get(const std::string& target,
                 const std::map<std::string, std::string>& extraCookies = {}) {
    return send("GET", target, "", "", extraCookies);
  }
  HttpResult postForm(const std::string& target, const std::string& form) {
    return send("POST", target, form, "application/x-www-form-urlencoded", {});
  }

  // Follows redirects keeping cookies, as the client's transport does.
  HttpResult load(std::string target) {
    // At most 11 requests are made, so a redirect loop ends in the throw below.
    for (int i = 0; i < 11; ++i) {
      HttpResult r = get(target);
      if (r.status < 300 || r.status > 399 || r.location.empty()) {
        return r;
      }
      std::string origin = "http://127.0.0.1:" + std::to_string(port_);
      target = r.location.starts_with(origin) ? r.location.substr(origin.size()) : r.location;
    }
    throw std::runtime_error("Too many redirects");
  }

  // Reads the page the documented way: version mark, then the start record
  // with spaces and line feeds removed, keys quoted and single quotes swapped.
  void readPage(const std::string& page) {
    std::smatch m;
    if (!std::regex_search(page, m, std::regex(R"(>PRONOTE (\d+)\.(\d+)\.(\d+))"))) {
      throw std::runtime_error("no version mark");
    }
    version = Version{std::stoi(m[1]), std::stoi(m[2]), std::stoi(m[3])};
    std::string squeezed;
    for (char c : page) {
      if (c != ' ' && c != '\n') {
        squeezed.push_back(c);
      }
    }
    auto start = squeezed.find("Start(");
    auto end = squeezed.find(")}catch");
    if (start == std::string::npos || end == std::string::npos) {
      throw std::runtime_error("no start record");
    }
    // The 6 skips "Start(" itself. From "Start({h:'12'})}catch" this keeps {h:'12'}, which the
    // next two steps turn into {"h": "12"}.
    std::string rec = squeezed.substr(start + 6, end - start - 6);
    rec = std::regex_replace(rec, std::regex(R"(['"]?(\w+)['"]?:)"), "\"$1\": ");
    for (char& c : rec) {
      if (c == '\'') {
        c = '"';
      }
    }
    start_ = Json::parse(rec);
    session = std::stoi(start_["h"].get<std::string>());
    names = ProtocolNames::forVersion(version);
    // The flags changed sense as well as name. From 2025.1.3 they turn a step on, so an absent
    // flag means skip; before that they turn it off, so an absent flag means the step is applied.
    if (version.atLeast(2025, 1, 3)) {
      switches.skipEncryption = !start_.value("CrA", false);
      switches.skipCompression = !start_.value("CoA", false);
    } else {
      switches.skipEncryption = start_.value("sCrA", false);
      switches.skipCompression = start_.value("sCoA", false);
    }
  }
  [[nodiscard]] const Json& startRecord() const { return start_; }

  // Builds, sends and reads one numbered request. The answer payload, or
  // the raw body in rawBody when it is not a channel answer.
  std::optional<Json> call(const std::string& function, const Json& payload) {
    // Requests and answers share one sequence: the first request is 1, its answer counts as 2, and
    // the next request is 3.
    ++counter;
    ChannelKeys keys =
        counter == 1 ? ChannelKeys::derive("", "") : ChannelKeys::derive(keyMaterial, iv);
    std::string order = encryptHex(std::to_string(counter), keys);
    Json env = Json::object();
    env[names.session] = session;
    env[names.order] = order;
    env[names.name] = function;
    env[names.secure] = encodeSecure(payload, keys, switches, Direction::Request);
    // The encrypted number appears both in the path and in the envelope, and the two must be the
    // same text.
    std::string target = "/pronote/appelfonction/8/" + std::to_string(session) + "/" + order;
    HttpResult r = send("POST", target, env.dump(), "application/json", {});
    rawBody = r.body;
    if (r.failed) {
      return std::nullopt;
    }
    ++counter;
    // Parsing without exceptions yields a discarded value for an HTML or empty body, which then
    // fails is_object. An answer that is an envelope but does not decode makes decodeSecure throw
    // instead.
    Json answer = Json::parse(r.body, nullptr, false);
    if (!answer.is_object() || answer.contains("Erreur")) {
      return std::nullopt;
    }
    return decodeSecure(answer[names.secure], ChannelKeys::derive(keyMaterial, iv), switches,
                        Direction::Answer);
  }

  // Wraps args under the version's data name and turns a missing answer into an exception quoting
  // up to 200 bytes of it. The signature member is sent only for a nonzero onglet.
  Json data(const std::string& function, const Json& args, int onglet = 0) {
    Json payload = {{names.data, args}};
    if (onglet != 0) {
      payload[names.signature] = {{"onglet", onglet}};
    }
    auto a = call(function, payload);
    if (!a) {
      throw std::runtime_error(function + " failed: " + rawBody.substr(0, 200));
    }
    return (*a)[names.data];
  }

  // Needs readPage first and a counter still at 0, since only request 1 uses the initial keys. The
  // IV travels RSA-encrypted when the start record has MR, otherwise merely in base64.
  Json openChannel() {
    iv = crypto::randomBytes(16);
    std::string token;
    if (start_.contains("MR")) {
      token = crypto::base64(rsaEncryptWithHexKey(start_["MR"], start_["ER"], iv));
    } else {
      token = crypto::base64(iv);
    }
    Json args = {{"identifiantNav", nullptr}, {"Uuid", token}};
    // The arguments go under both the newer and the older data name, whatever the version.
    auto a = call("FonctionParametres", {{"data", args}, {"donnees", args}});
    if (!a) {
      throw std::runtime_error("FonctionParametres failed: " + rawBody.substr(0, 200));
    }
    return (*a)[names.data];
  }

  // Identification, challenge and Authentification; returns the auth answer.
  Json signIn(const std::string& login, const std::string& secret, Json extra = Json::object(),
              bool cas = false) {
    Json ident = {{"genreConnexion", 0},      {"genreEspace", 8},
                  {"identifiant", login},     {"pourENT", cas},
                  {"enConnexionAuto", false}, {"demandeConnexionAuto", false},
                  {"loginTokenSAV", ""}};
    // Entries in extra override the defaults above or add to them.
    for (auto& [k, v] : extra.items()) {
      ident[k] = v;
    }
    identity = data("Identification", ident);
    std::string l = cas ? "" : login;
    std::string s = secret;
    auto lower = [](std::string t) {
      for (char& c : t) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      }
      return t;
    };
    // The server's answer says whether case is ignored. Lowering must come before the hash, or the
    // derived key would differ from the server's.
    if (!cas && identity.value("modeCompLog", 0) == 1) {
      l = lower(l);
    }
    if (identity.value("modeCompMdp", 0) == 1) {
      s = lower(s);
    }
    std::string material = l + crypto::toHex(crypto::sha256(identity.value("alea", "") + s), true);
    // These keys serve only the challenge and cle; the Authentification exchange itself still runs
    // under the previous keyMaterial.
    ChannelKeys ck = ChannelKeys::derive(material, iv);
    std::string solution;
    try {
      std::string plain = decryptHex(identity["challenge"].get<std::string>(), ck);
      std::string even;
      // Keeps the characters at positions 0, 2, 4 and so on: "a1b2" gives "ab".
      for (std::size_t i = 0; i < plain.size(); i += 2) {
        even.push_back(plain[i]);
      }
      solution = encryptHex(even, ck);
    } catch (const std::exception&) {
      solution = encryptHex("wrong", ck);  // the real client stops here; send something anyway
    }
    Json auth =
        data("Authentification", {{"connexion", 0}, {"challenge", solution}, {"espace", 8}});
    if (auth.contains("cle")) {
      std::string list = decryptHex(auth["cle"].get<std::string>(), ck);
      std::string key;
      std::size_t pos = 0;
      // The list holds decimal byte values: "12,255" becomes the two bytes 0x0C and 0xFF. The last
      // item has no comma after it, so pos jumps to the end.
      while (pos < list.size()) {
        std::size_t c = list.find(',', pos);
        key.push_back(static_cast<char>(std::stoi(list.substr(pos, c - pos))));
        pos = c == std::string::npos ? list.size() : c + 1;
      }
      // Replaced only after the answer was decoded, so the new key takes effect with the next
      // request.
      keyMaterial = key;
    }
    return auth;
  }

  Version version;
  ProtocolNames names;
  Switches switches;
  int session = 0;
  long counter = 0;
  // Raw bytes from openChannel; ChannelKeys::derive hashes them before AES sees them.
  std::string iv;
  // Empty until signIn receives cle.
  std::string keyMaterial;
  Json identity;
  std::string rawBody;

 private:
  HttpResult send(const std::string& method, const std::string& target, const std::string& body,
                  const std::string& type, const std::map<std::string, std::string>& extraCookies) {
    httplib::Headers h;
    std::string cookie;
    // The stored cookies come first; a name present in both maps is sent twice.
    for (const auto& m : {cookies, extraCookies}) {
      for (const auto& [k, v] : m) {
        if (!cookie.empty()) {
          cookie += "; ";
        }
        cookie += k;
        cookie += '=';
        cookie += v;
      }
    }
    if (!cookie.empty()) {
      h.emplace("Cookie", cookie);
    }
    httplib::Result res =
        method == "GET" ? http_.Get(target, h) : http_.Post(target, h, body, type);
    HttpResult out;
    if (!res) {
      out.failed = true;
      return out;
    }
    out.status = res->status;
    out.body = res->body;
    out.location = res->get_header_value("Location");
    // An answer may carry several Set-Cookie headers. Attributes after the first ';' are dropped
    // and the first '=' splits the pair, so "s=a=b; Path=/" stores s with the value "a=b".
    for (const auto& [k, v] : res->headers) {
      if (k != "Set-Cookie") {
        continue;
      }
      std::string pair = v.substr(0, v.find(';'));
      auto eq = pair.find('=');
      if (eq != std::string::npos && eq > 0) {
        cookies[pair.substr(0, eq)] = pair.substr(eq + 1);
      }
    }
    return out;
  }

  int port_;
  httplib::Client http_;
  Json start_;
};

}  // namespace pronote_sim::testing
