/*
 * Encrypts and decrypts with AES-128-CBC and AES-256-GCM, and encrypts with an RSA public key, all
 * through OpenSSL's EVP interface. Both CBC directions share one routine, and both GCM directions
 * share one context setup. Strings carry raw bytes, except the RSA key numbers, which are
 * hexadecimal. OpenSSL objects sit in owning handles, so a throw or an early return frees them.
 * CBC and RSA report failure by throwing, while opening a GCM message returns no value when
 * authentication fails.
 */
#include "core/crypto/cipher.hpp"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/param_build.h>
#include <openssl/rsa.h>

#include <stdexcept>

#include "core/crypto/openssl_handles.hpp"
#include "core/crypto/random.hpp"

namespace ardelle::crypto {
namespace {

using detail::bytes;
using detail::checkedInt;
using detail::CipherCtx;
using detail::Deleter;
using PkeyCtx = std::unique_ptr<EVP_PKEY_CTX, Deleter<EVP_PKEY_CTX, EVP_PKEY_CTX_free>>;
using Pkey = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using Bignum = std::unique_ptr<BIGNUM, Deleter<BIGNUM, BN_free>>;
using ParamBld = std::unique_ptr<OSSL_PARAM_BLD, Deleter<OSSL_PARAM_BLD, OSSL_PARAM_BLD_free>>;
using Params = std::unique_ptr<OSSL_PARAM, Deleter<OSSL_PARAM, OSSL_PARAM_free>>;

// The full GCM tag length; the tag is stored right after the ciphertext.
constexpr std::size_t kTagSize = 16;

std::string aes(bool encrypt, std::string_view in, std::string_view key, std::string_view iv) {
  if (key.size() != 16 || iv.size() != 16) {
    throw std::invalid_argument("AES key and IV are 16 bytes");
  }
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  if (!ctx) {
    throw std::runtime_error("cipher context");
  }
  if (EVP_CipherInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr, bytes(key), bytes(iv),
                        encrypt ? 1 : 0) != 1) {
    throw std::runtime_error("cipher init");
  }
  // Padding adds 1 to 16 bytes when encrypting, so one extra block is enough: 16 bytes of text
  // become 32, and so do 20.
  std::string out(in.size() + 16, '\0');
  int n1 = 0;
  int n2 = 0;
  auto* o = reinterpret_cast<unsigned char*>(out.data());
  if (EVP_CipherUpdate(ctx.get(), o, &n1, bytes(in), static_cast<int>(in.size())) != 1 ||
      EVP_CipherFinal_ex(ctx.get(), o + n1, &n2) != 1) {
    throw std::runtime_error(encrypt ? "encryption failed" : "decryption failed (bad padding)");
  }
  // Update and final each report what they wrote. Encrypting 20 bytes gives 16 and then 16;
  // decrypting those 32 bytes ends at 20, with the padding removed.
  out.resize(static_cast<size_t>(n1) + static_cast<size_t>(n2));
  return out;
}

Bignum bignumFromHex(const std::string& hex) {
  BIGNUM* raw = nullptr;
  // BN_hex2bn stops at the first character that is not a digit and returns how many it read:
  // "12G4" gives 2, not 4, and is refused. A number may already have been allocated by then, so it
  // is freed before the throw; BN_free accepts null.
  if (hex.empty() || BN_hex2bn(&raw, hex.c_str()) != static_cast<int>(hex.size())) {
    BN_free(raw);
    throw std::runtime_error("RSA key: not a hexadecimal number");
  }
  return Bignum(raw);
}

// Creates a GCM context for `key` and `nonce`, encrypting or decrypting.
CipherCtx gcmContext(std::string_view key, std::string_view nonce, bool encrypt) {
  if (key.size() != 32) {
    throw std::runtime_error("AES-256-GCM needs a 32-byte key");
  }
  if (nonce.empty()) {
    throw std::runtime_error("AES-256-GCM needs a nonce");
  }
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  const int enc = encrypt ? 1 : 0;
  // The order matters: the cipher is chosen first without a key, then the nonce length is set, and
  // only then are key and nonce loaded. Loading the nonce earlier would read it at the default
  // length of 12 bytes.
  if (!ctx ||
      EVP_CipherInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr, enc) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, checkedInt(nonce.size()), nullptr) !=
          1 ||
      EVP_CipherInit_ex(ctx.get(), nullptr, nullptr, bytes(key), bytes(nonce), enc) != 1) {
    throw std::runtime_error("cannot set up AES-256-GCM");
  }
  return ctx;
}

}  // namespace

std::string aesCbcEncrypt(std::string_view plain, std::string_view key, std::string_view iv) {
  return aes(true, plain, key, iv);
}
std::string aesCbcDecrypt(std::string_view cipher, std::string_view key, std::string_view iv) {
  // Padded CBC output holds at least one block, so even an encrypted empty text is 16 bytes long
  // and an empty input cannot be valid.
  if (cipher.empty() || cipher.size() % 16 != 0) {
    throw std::runtime_error("decryption failed (length is not a whole number of blocks)");
  }
  return aes(false, cipher, key, iv);
}

// Returns the ciphertext followed by the tag: 5 bytes of text give 21. The caller must never use
// the same nonce twice with one key, since GCM then loses both secrecy and authenticity.
std::string aes256GcmSeal(std::string_view key, std::string_view nonce, std::string_view plain,
                          std::string_view aad) {
  CipherCtx ctx = gcmContext(key, nonce, true);
  int len = 0;
  // A null output pointer tells OpenSSL that these bytes are only authenticated. They must go in
  // before the text and are not part of the result, so the opener has to supply the same ones.
  if (!aad.empty() &&
      EVP_EncryptUpdate(ctx.get(), nullptr, &len, bytes(aad), checkedInt(aad.size())) != 1) {
    throw std::runtime_error("AES-256-GCM failed");
  }
  std::string out(plain.size() + kTagSize, '\0');
  int total = 0;
  // For an empty text the total stays 0 and the result is the tag alone.
  if (!plain.empty()) {
    if (EVP_EncryptUpdate(ctx.get(), bytes(out), &len, bytes(plain), checkedInt(plain.size())) !=
        1) {
      throw std::runtime_error("AES-256-GCM failed");
    }
    total = len;
  }
  // GCM writes no further bytes here, but this call completes the tag, which can only be read
  // afterwards.
  if (EVP_EncryptFinal_ex(ctx.get(), bytes(out) + total, &len) != 1) {
    throw std::runtime_error("AES-256-GCM failed");
  }
  total += len;
  if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, bytes(out) + total) != 1) {
    throw std::runtime_error("AES-256-GCM failed");
  }
  out.resize(static_cast<std::size_t>(total) + kTagSize);
  return out;
}

std::optional<std::string> aes256GcmOpen(std::string_view key, std::string_view nonce,
                                         std::string_view sealed, std::string_view aad) {
  // Anything shorter than a tag cannot be a sealed message. Exactly 16 bytes is an empty text with
  // its tag. A key of the wrong size still throws, from the context setup.
  if (sealed.size() < kTagSize) {
    return std::nullopt;
  }
  CipherCtx ctx = gcmContext(key, nonce, false);
  const std::string_view body = sealed.substr(0, sealed.size() - kTagSize);
  // Copied because the control call below takes a pointer to non-const data.
  std::string tag(sealed.substr(body.size()));
  int len = 0;
  if (!aad.empty() &&
      EVP_DecryptUpdate(ctx.get(), nullptr, &len, bytes(aad), checkedInt(aad.size())) != 1) {
    return std::nullopt;
  }
  std::string out(body.size() + kTagSize, '\0');
  int total = 0;
  if (!body.empty()) {
    if (EVP_DecryptUpdate(ctx.get(), bytes(out), &len, bytes(body), checkedInt(body.size())) != 1) {
      return std::nullopt;
    }
    total = len;
  }
  // The expected tag must be set before the final call, which compares it with the computed one.
  // Until that succeeds, `out` holds unauthenticated text, so it is wiped and not returned.
  if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, bytes(tag)) != 1 ||
      EVP_DecryptFinal_ex(ctx.get(), bytes(out) + total, &len) != 1) {
    wipe(out);
    return std::nullopt;
  }
  out.resize(static_cast<std::size_t>(total) + static_cast<std::size_t>(len));
  return out;
}

// PKCS#1 v1.5 padding takes at least 11 bytes: a 2048-bit modulus gives 256 bytes of output and
// accepts at most 245 of input. The padding is random, so the same text encrypts differently each
// time.
std::string rsaEncrypt(std::string_view plain, const std::string& modulusHex,
                       const std::string& exponentHex) {
  Bignum n = bignumFromHex(modulusHex);
  Bignum e = bignumFromHex(exponentHex);
  ParamBld bld(OSSL_PARAM_BLD_new());
  if (!bld || OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_N, n.get()) != 1 ||
      OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_E, e.get()) != 1) {
    throw std::runtime_error("RSA key parameters");
  }
  // The builder only refers to the two numbers until this call, so `n` and `e` must still be alive
  // here.
  Params params(OSSL_PARAM_BLD_to_param(bld.get()));
  PkeyCtx fromData(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
  EVP_PKEY* rawKey = nullptr;
  if (!params || !fromData || EVP_PKEY_fromdata_init(fromData.get()) != 1 ||
      EVP_PKEY_fromdata(fromData.get(), &rawKey, EVP_PKEY_PUBLIC_KEY, params.get()) != 1) {
    throw std::runtime_error("RSA key rejected");
  }
  // Takes ownership of the key that OpenSSL allocated.
  Pkey key(rawKey);
  PkeyCtx ctx(EVP_PKEY_CTX_new(key.get(), nullptr));
  size_t outLen = 0;
  // The last call has no output buffer and only asks for the largest size needed.
  if (!ctx || EVP_PKEY_encrypt_init(ctx.get()) != 1 ||
      EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) != 1 ||
      EVP_PKEY_encrypt(ctx.get(), nullptr, &outLen, bytes(plain), plain.size()) != 1) {
    throw std::runtime_error("RSA encryption setup failed");
  }
  std::string out(outLen, '\0');
  if (EVP_PKEY_encrypt(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &outLen,
                       bytes(plain), plain.size()) != 1) {
    throw std::runtime_error("RSA encryption failed");
  }
  // The second call replaced outLen with the length actually written.
  out.resize(outLen);
  return out;
}

}  // namespace ardelle::crypto
