/*
 * Seals an automation's JSON under a code and opens it again. Both directions derive the same
 * AES-256 key from the code and the record's salt, and the record carries salt, IV and ciphertext
 * as Base64 text. A record of the wrong shape raises VaultRecordError; whatever fails after
 * decoding is reported as a wrong code.
 */
#include "core/app/vault.hpp"

#include "core/common/json_parse.hpp"
#include "core/crypto/cipher.hpp"
#include "core/crypto/digest.hpp"
#include "core/crypto/encoding.hpp"

namespace ardelle::app {

using crypto::aes256GcmOpen;
using crypto::aes256GcmSeal;
using crypto::base64Decode;
using crypto::base64Encode;
using crypto::pbkdf2Sha256;
using crypto::randomBytes;
using crypto::RandomSource;
using crypto::wipe;

namespace {

std::string decodedMember(const Json& record, const char* name) {
  auto it = record.find(name);
  if (it == record.end() || !it->is_string()) {
    throw VaultRecordError(std::string("Automatisation illisible : membre « ") + name +
                           " » absent");
  }
  auto bytes = base64Decode(it->get<std::string>());
  if (!bytes) {
    throw VaultRecordError(std::string("Automatisation illisible : membre « ") + name +
                           " » mal encodé");
  }
  return *bytes;
}

}  // namespace

Json sealAutomation(const Json& payload, const std::string& code, const RandomSource& random) {
  // Salt and IV are drawn anew for each record, because AES-GCM loses its protection when an IV is
  // used twice under one key.
  const std::string salt = randomBytes(kVaultSaltSize, random);
  const std::string iv = randomBytes(kVaultIvSize, random);
  // The iteration count is not written to the record, so changing kVaultIterations would make
  // existing records impossible to open.
  std::string key = pbkdf2Sha256(code, salt, kVaultIterations, 32);
  std::string plain = payload.dump();
  const std::string sealed = aes256GcmSeal(key, iv, plain);
  wipe(key);
  wipe(plain);
  return Json{
      {"salt", base64Encode(salt)}, {"iv", base64Encode(iv)}, {"ciphertext", base64Encode(sealed)}};
}

Json openAutomation(const Json& record, const std::string& code) {
  if (!record.is_object()) {
    throw VaultRecordError("Automatisation illisible : pas un objet");
  }
  const std::string salt = decodedMember(record, "salt");
  const std::string iv = decodedMember(record, "iv");
  const std::string sealed = decodedMember(record, "ciphertext");
  if (iv.empty()) {
    throw WrongCodeError();
  }
  std::string key = pbkdf2Sha256(code, salt, kVaultIterations, 32);
  auto plain = aes256GcmOpen(key, iv, sealed);
  // Wiped before the result is examined, so the key is cleared on the failure path too.
  wipe(key);
  // The tag check fails alike for a wrong code and for altered data, so the two cannot be told
  // apart here.
  if (!plain) {
    throw WrongCodeError();
  }
  Json payload;
  try {
    payload = parseJsonLimited(*plain);
  } catch (const JsonInputError&) {
    // The decrypted text has to be cleared before the throw, which skips the wipe below.
    wipe(*plain);
    throw WrongCodeError();
  }
  wipe(*plain);
  return payload;
}

}  // namespace ardelle::app
