/*
 * Wraps OpenSSL's EVP functions for callers that hold bytes in strings. Sealing and opening both
 * start from gcmContext, then pass in the associated data, then the text, and finish last; GCM
 * needs that order. The sealed form is the ciphertext with its tag behind it, which opening splits
 * apart again. Text that doesn't decode or authenticate comes back as nullopt, while a bad key
 * size, an empty nonce or a failed set-up throws.
 */
#include "core/app/sealing.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <limits>
#include <memory>
#include <stdexcept>

namespace ardelle::app {
namespace {

constexpr std::size_t kTagSize = 16;

struct CipherCtxDeleter {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxDeleter>;

const unsigned char* u8(std::string_view s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}
// Chosen for strings that may be written to; OpenSSL writes straight into the buffer, so it must
// have its full size beforehand.
unsigned char* u8(std::string& s) { return reinterpret_cast<unsigned char*>(s.data()); }

// OpenSSL takes these lengths as int. A larger size, such as 3 GiB, would be mangled by the cast,
// so it throws instead.
int checkedInt(std::size_t n) {
  if (n > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
    throw std::runtime_error("data too large to seal");
  }
  return static_cast<int>(n);
}

// Creates a GCM context for `key` and `nonce`, encrypting or decrypting.
CipherCtx gcmContext(std::string_view key, std::string_view nonce, bool encrypt) {
  // OpenSSL takes the key as a bare pointer and reads 32 bytes from it, so a shorter one would be
  // read past its end.
  if (key.size() != 32) {
    throw std::runtime_error("AES-256-GCM needs a 32-byte key");
  }
  if (nonce.empty()) {
    throw std::runtime_error("AES-256-GCM needs a nonce");
  }
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  const int enc = encrypt ? 1 : 0;
  // The cipher is chosen first without key or nonce, because the nonce length has to be set before
  // the nonce itself is handed over.
  if (!ctx ||
      EVP_CipherInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr, enc) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, checkedInt(nonce.size()), nullptr) !=
          1 ||
      EVP_CipherInit_ex(ctx.get(), nullptr, nullptr, u8(key), u8(nonce), enc) != 1) {
    throw std::runtime_error("cannot set up AES-256-GCM");
  }
  return ctx;
}

}  // namespace

std::string base64Encode(std::string_view bytes) {
  // Four characters for every three bytes begun: 5 bytes make 2 groups, so 8 characters. The zero
  // that OpenSSL writes after them falls on the string's own terminator.
  std::string out(4 * ((bytes.size() + 2) / 3), '\0');
  const int n = EVP_EncodeBlock(u8(out), u8(bytes), checkedInt(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

// The characters are checked here because EVP_DecodeBlock tolerates white space around the text.
// Empty text decodes to an empty string, not nullopt.
std::optional<std::string> base64Decode(std::string_view text) {
  if (text.size() % 4 != 0) {
    return std::nullopt;
  }
  std::size_t padding = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const bool alpha = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       c == '+' || c == '/';
    if (c == '=') {
      // Padding only in the last two places, and nothing after it but padding.
      if (i + 2 < text.size()) {
        return std::nullopt;
      }
      ++padding;
    } else if (!alpha || padding > 0) {
      return std::nullopt;
    }
  }
  std::string out(3 * (text.size() / 4), '\0');
  const int n = EVP_DecodeBlock(u8(out), u8(text), checkedInt(text.size()));
  if (n < 0) {
    return std::nullopt;
  }
  // OpenSSL counts padding as decoded zero bytes: "QUI=" yields 3 bytes, and taking off 1 for the
  // padding leaves "AB".
  out.resize(static_cast<std::size_t>(n) - padding);
  return out;
}

void secureRandom(unsigned char* out, std::size_t size) {
  if (RAND_bytes(out, checkedInt(size)) != 1) {
    throw std::runtime_error("the secure random source failed");
  }
}

std::string randomBytes(std::size_t size, const RandomSource& random) {
  std::string out(size, '\0');
  random(u8(out), size);
  return out;
}

// The same inputs give the same key, so the salt, iteration count and length used for sealing are
// needed again for opening.
std::string pbkdf2Sha256(std::string_view password, std::string_view salt, int iterations,
                         std::size_t keyLength) {
  std::string key(keyLength, '\0');
  if (PKCS5_PBKDF2_HMAC(password.data(), checkedInt(password.size()), u8(salt),
                        checkedInt(salt.size()), iterations, EVP_sha256(), checkedInt(keyLength),
                        u8(key)) != 1) {
    throw std::runtime_error("key derivation failed");
  }
  return key;
}

std::string aes256GcmSeal(std::string_view key, std::string_view nonce, std::string_view plain,
                          std::string_view aad) {
  CipherCtx ctx = gcmContext(key, nonce, true);
  int len = 0;
  // A null output buffer marks these bytes as associated data: the tag covers them, but they don't
  // appear in the result.
  if (!aad.empty() &&
      EVP_EncryptUpdate(ctx.get(), nullptr, &len, u8(aad), checkedInt(aad.size())) != 1) {
    throw std::runtime_error("AES-256-GCM failed");
  }
  std::string out(plain.size() + kTagSize, '\0');
  int total = 0;
  if (!plain.empty()) {
    if (EVP_EncryptUpdate(ctx.get(), u8(out), &len, u8(plain), checkedInt(plain.size())) != 1) {
      throw std::runtime_error("AES-256-GCM failed");
    }
    total = len;
  }
  // The tag can be fetched only after this step, even though GCM adds no bytes here.
  if (EVP_EncryptFinal_ex(ctx.get(), u8(out) + total, &len) != 1) {
    throw std::runtime_error("AES-256-GCM failed");
  }
  total += len;
  if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, u8(out) + total) != 1) {
    throw std::runtime_error("AES-256-GCM failed");
  }
  // 20 bytes of text become 36; empty text becomes the tag alone.
  out.resize(static_cast<std::size_t>(total) + kTagSize);
  return out;
}

// The nonce and associated data must be those used for sealing, or the tag won't match.
std::optional<std::string> aes256GcmOpen(std::string_view key, std::string_view nonce,
                                         std::string_view sealed, std::string_view aad) {
  if (sealed.size() < kTagSize) {
    return std::nullopt;
  }
  CipherCtx ctx = gcmContext(key, nonce, false);
  const std::string_view body = sealed.substr(0, sealed.size() - kTagSize);
  // Copied because OpenSSL's control call takes a pointer to writable memory.
  std::string tag(sealed.substr(body.size()));
  int len = 0;
  if (!aad.empty() &&
      EVP_DecryptUpdate(ctx.get(), nullptr, &len, u8(aad), checkedInt(aad.size())) != 1) {
    return std::nullopt;
  }
  std::string out(body.size() + kTagSize, '\0');
  int total = 0;
  if (!body.empty()) {
    if (EVP_DecryptUpdate(ctx.get(), u8(out), &len, u8(body), checkedInt(body.size())) != 1) {
      return std::nullopt;
    }
    total = len;
  }
  // The tag must be set before the final step, which compares it. Until that succeeds the bytes in
  // `out` are unverified, so on failure they are wiped and not returned.
  if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, u8(tag)) != 1 ||
      EVP_DecryptFinal_ex(ctx.get(), u8(out) + total, &len) != 1) {
    wipe(out);
    return std::nullopt;
  }
  out.resize(static_cast<std::size_t>(total) + static_cast<std::size_t>(len));
  return out;
}

// OPENSSL_cleanse is used because a compiler may drop an ordinary overwrite of memory that isn't
// read again. It must come before clear(), which would set the size to zero.
void wipe(std::string& s) {
  if (!s.empty()) {
    OPENSSL_cleanse(s.data(), s.size());
  }
  s.clear();
}

}  // namespace ardelle::app
