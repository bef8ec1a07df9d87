/*
 * Wraps OpenSSL and zlib behind functions that take and return whole byte strings. Digests, AES
 * and RSA each go through one internal helper, and the public functions only pick the algorithm or
 * the direction. Failures surface as exceptions: std::invalid_argument for malformed text or a
 * wrong key size, std::runtime_error when a library call fails. The random helpers build on each
 * other, from raw bytes to a uniform number to alphanumeric text. Only RsaKeyPair keeps state, a
 * private key generated in its constructor and held until destruction.
 */
#include "sim/crypto.hpp"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <zlib.h>

#include <array>
#include <stdexcept>
#include <vector>

namespace pronote_sim::crypto {
namespace {

// These deleters let unique_ptr release OpenSSL objects, so a throw halfway through an operation
// does not leak its context or number.
struct CipherCtxFree {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
struct PkeyCtxFree {
  void operator()(EVP_PKEY_CTX* c) const { EVP_PKEY_CTX_free(c); }
};
struct BnFree {
  void operator()(BIGNUM* b) const { BN_free(b); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;
using PkeyCtx = std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree>;
using Bn = std::unique_ptr<BIGNUM, BnFree>;

// Returns the raw digest bytes, not hexadecimal: 16 for MD5, 32 for SHA-256. The buffer has room
// for the largest digest OpenSSL offers, and len says how much of it was filled.
std::string digest(const EVP_MD* md, std::string_view data) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> out{};
  unsigned int len = 0;
  if (EVP_Digest(data.data(), data.size(), out.data(), &len, md, nullptr) != 1) {
    throw std::runtime_error("digest failed");
  }
  return {reinterpret_cast<const char*>(out.data()), len};
}

// Both directions share this code because the EVP_Cipher calls take the direction as a flag.
// PKCS#7 padding is the OpenSSL default and is never switched off here.
std::string aes(std::string_view in, std::string_view key, std::string_view iv, bool encrypt) {
  // OpenSSL receives bare pointers and reads 16 bytes from each, so a shorter key or IV would be
  // read past its end.
  if (key.size() != 16 || iv.size() != 16) {
    throw std::invalid_argument("AES key and IV are 16 bytes");
  }
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  if (!ctx) {
    throw std::runtime_error("cipher context");
  }
  const auto* k = reinterpret_cast<const unsigned char*>(key.data());
  const auto* v = reinterpret_cast<const unsigned char*>(iv.data());
  if (EVP_CipherInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr, k, v, encrypt ? 1 : 0) != 1) {
    throw std::runtime_error("cipher init");
  }
  // Padding adds 1 to 16 bytes, so 32 spare bytes cover the longest result. A 16-byte plaintext,
  // for instance, becomes 32 bytes.
  std::string out(in.size() + 32, '\0');
  int n1 = 0;
  int n2 = 0;
  auto* o = reinterpret_cast<unsigned char*>(out.data());
  // Update writes the whole blocks it can release and Final writes the rest after them, hence o +
  // n1. When decrypting, Final is also the step that checks the padding. Encrypting one byte gives
  // n1 = 0 and n2 = 16.
  if (EVP_CipherUpdate(ctx.get(), o, &n1, reinterpret_cast<const unsigned char*>(in.data()),
                       static_cast<int>(in.size())) != 1 ||
      EVP_CipherFinal_ex(ctx.get(), o + n1, &n2) != 1) {
    throw std::runtime_error(encrypt ? "AES encryption failed" : "AES decryption failed");
  }
  out.resize(static_cast<std::size_t>(n1) + static_cast<std::size_t>(n2));
  return out;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  if (c >= 'a' && c <= 'f') {
    return c - 'a' + 10;
  }
  if (c >= 'A' && c <= 'F') {
    return c - 'A' + 10;
  }
  // No digit has a negative value, so fromHex can test both halves of a pair for failure after
  // converting them.
  return -1;
}

}  // namespace

std::string md5(std::string_view data) { return digest(EVP_md5(), data); }
std::string sha256(std::string_view data) { return digest(EVP_sha256(), data); }

std::string toHex(std::string_view bytes, bool upper) {
  const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  // Reading each char as unsigned keeps c >> 4 between 0 and 15. With a signed char, a byte such
  // as 0xff would give a negative index.
  for (unsigned char c : bytes) {
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out;
}

std::string fromHex(std::string_view hex) {
  if (hex.size() % 2 != 0) {
    throw std::invalid_argument("hexadecimal text of odd length");
  }
  std::string out;
  out.reserve(hex.size() / 2);
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    int hi = hexValue(hex[i]);
    int lo = hexValue(hex[i + 1]);
    if (hi < 0 || lo < 0) {
      throw std::invalid_argument("not hexadecimal text");
    }
    // The first digit is the high half: "3f" gives (3 << 4) | 15 = 63.
    out.push_back(static_cast<char>((hi << 4) | lo));
  }
  return out;
}

std::string base64(std::string_view bytes) {
  if (bytes.empty()) {
    return {};
  }
  // Each group of up to three bytes becomes four characters, and EVP_EncodeBlock also writes a
  // terminating NUL, hence the extra 1. Four bytes need 4 * 2 + 1 = 9, and the resize then drops
  // the NUL to leave 8.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(bytes.data()),
                          static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

std::string fromBase64(std::string_view text) {
  // Line breaks are removed before the length check, so wrapped text is measured by its real
  // characters.
  std::string clean;
  for (char c : text) {
    if (c == '\r' || c == '\n') {
      continue;
    }
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
              c == '+' || c == '/' || c == '=';
    if (!ok) {
      throw std::invalid_argument("not Base64 text");
    }
    clean.push_back(c);
  }
  if (clean.size() % 4 != 0) {
    throw std::invalid_argument("Base64 text of wrong length");
  }
  if (clean.empty()) {
    return {};
  }
  std::string out(clean.size() / 4 * 3, '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(clean.data()),
                          static_cast<int>(clean.size()));
  if (n < 0) {
    throw std::invalid_argument("not Base64 text");
  }
  // EVP_DecodeBlock counts the bytes that "=" stands for as zeros, so they have to be cut off.
  // "AQID/w==" decodes to n = 6, and with pad = 2 the result is 4 bytes.
  std::size_t pad = 0;
  if (clean.ends_with("==")) {
    pad = 2;
  } else if (clean.ends_with("=")) {
    pad = 1;
  }
  out.resize(static_cast<std::size_t>(n) - pad);
  return out;
}

std::string aesEncrypt(std::string_view plain, std::string_view key, std::string_view iv) {
  return aes(plain, key, iv, true);
}
std::string aesDecrypt(std::string_view cipher, std::string_view key, std::string_view iv) {
  return aes(cipher, key, iv, false);
}

std::string deflateRaw(std::string_view data, int level) {
  z_stream zs{};
  // Negative window bits ask zlib for a raw stream without header or checksum; inflateRaw must use
  // the same -15.
  if (deflateInit2(&zs, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("deflateInit2 failed");
  }
  // deflateBound gives the worst-case size for these settings, so a single deflate call with
  // Z_FINISH can complete and no output loop is needed.
  std::string out(deflateBound(&zs, static_cast<uLong>(data.size())), '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  int rc = deflate(&zs, Z_FINISH);
  // The length is taken from zs before deflateEnd, and the state is released before the check on
  // rc, so the throw does not leak it.
  out.resize(zs.total_out);
  deflateEnd(&zs);
  if (rc != Z_STREAM_END) {
    throw std::runtime_error("deflate failed");
  }
  return out;
}

std::string inflateRaw(std::string_view data) {
  z_stream zs{};
  if (inflateInit2(&zs, -15) != Z_OK) {
    throw std::runtime_error("inflateInit2 failed");
  }
  // zlib's input pointer is not const by default, but inflate only reads through it.
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  std::string out;
  std::array<char, 16384> buf{};
  int rc = Z_OK;
  // The output size is unknown beforehand, so the data is unpacked in 16384-byte pieces until zlib
  // reports the end of the stream. Each exit from the loop has to call inflateEnd, as z_stream
  // does not clean up after itself.
  while (rc != Z_STREAM_END) {
    zs.next_out = reinterpret_cast<Bytef*>(buf.data());
    zs.avail_out = static_cast<uInt>(buf.size());
    rc = inflate(&zs, Z_NO_FLUSH);
    if (rc != Z_OK && rc != Z_STREAM_END) {
      inflateEnd(&zs);
      throw std::runtime_error("damaged DEFLATE stream");
    }
    out.append(buf.data(), buf.size() - zs.avail_out);
    // Input used up with room left in the buffer means that the stream stopped before its final
    // block. A full buffer is no such sign, as zlib may still hold output, so the loop goes round
    // again.
    if (rc == Z_OK && zs.avail_in == 0 && zs.avail_out != 0) {
      inflateEnd(&zs);
      throw std::runtime_error("truncated DEFLATE stream");
    }
  }
  inflateEnd(&zs);
  return out;
}

std::string randomBytes(std::size_t n) {
  std::string out(n, '\0');
  if (n > 0 && RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(n)) != 1) {
    throw std::runtime_error("random source failed");
  }
  return out;
}

// Returns a value from 0 to below - 1, or 0 when below is 0, which also avoids a division by zero.
std::uint32_t randomNumber(std::uint32_t below) {
  if (below == 0) {
    return 0;
  }
  // Rejection sampling keeps the draw uniform.
  const std::uint32_t limit = UINT32_MAX - (UINT32_MAX % below);
  // limit is a multiple of below, so each remainder is equally likely among accepted values. For
  // below = 62, limit is 4294967292 and only the four highest 32-bit values are drawn again.
  for (;;) {
    std::string b = randomBytes(4);
    std::uint32_t v = 0;
    for (char c : b) {
      v = (v << 8) | static_cast<unsigned char>(c);
    }
    if (v < limit) {
      return v % below;
    }
  }
}

std::string randomAlnum(std::size_t n) {
  static constexpr std::string_view kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::string out;
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    out.push_back(kAlphabet[randomNumber(kAlphabet.size())]);
  }
  return out;
}

struct RsaKeyPair::Impl {
  // A deleter from the anonymous namespace would give this member internal
  // linkage inside a type declared in the header.
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key{nullptr, &EVP_PKEY_free};
};

// EVP_RSA_gen returns a key that the caller owns; reset hands it to impl_, which frees it with
// EVP_PKEY_free.
RsaKeyPair::RsaKeyPair(int bits) : impl_(std::make_unique<Impl>()) {
  EVP_PKEY* k = EVP_RSA_gen(static_cast<unsigned int>(bits));
  if (k == nullptr) {
    throw std::runtime_error("RSA key generation failed");
  }
  impl_->key.reset(k);
}
// Defined here because unique_ptr needs the complete Impl type to destroy it, and the header only
// declares that type.
RsaKeyPair::~RsaKeyPair() = default;

namespace {
std::string bnParamHex(EVP_PKEY* key, const char* name) {
  // Starting from a null pointer makes OpenSSL allocate the number, which bn then owns. The
  // hexadecimal string is a separate allocation that has to go back through OPENSSL_free.
  BIGNUM* raw = nullptr;
  if (EVP_PKEY_get_bn_param(key, name, &raw) != 1) {
    throw std::runtime_error("RSA parameter");
  }
  Bn bn(raw);
  char* hex = BN_bn2hex(bn.get());
  std::string out(hex);
  OPENSSL_free(hex);
  return out;
}

std::string pkeyOp(EVP_PKEY* key, std::string_view in, bool encrypt) {
  PkeyCtx ctx(EVP_PKEY_CTX_new(key, nullptr));
  if (!ctx) {
    throw std::runtime_error("RSA context");
  }
  if ((encrypt ? EVP_PKEY_encrypt_init(ctx.get()) : EVP_PKEY_decrypt_init(ctx.get())) != 1 ||
      EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) != 1) {
    throw std::runtime_error("RSA init");
  }
  const auto* i = reinterpret_cast<const unsigned char*>(in.data());
  // The first call has no output buffer and only reports the largest possible size; the second
  // does the work and sets the actual length. Decrypting a 16-byte value under a 1024-bit key
  // sizes the buffer at 128 and then shrinks it to 16.
  std::size_t len = 0;
  int rc = encrypt ? EVP_PKEY_encrypt(ctx.get(), nullptr, &len, i, in.size())
                   : EVP_PKEY_decrypt(ctx.get(), nullptr, &len, i, in.size());
  if (rc != 1) {
    throw std::runtime_error("RSA operation failed");
  }
  std::string out(len, '\0');
  auto* o = reinterpret_cast<unsigned char*>(out.data());
  rc = encrypt ? EVP_PKEY_encrypt(ctx.get(), o, &len, i, in.size())
               : EVP_PKEY_decrypt(ctx.get(), o, &len, i, in.size());
  if (rc != 1) {
    throw std::runtime_error("RSA block does not decrypt");
  }
  out.resize(len);
  return out;
}
}  // namespace

std::string RsaKeyPair::modulusHex() const {
  return bnParamHex(impl_->key.get(), OSSL_PKEY_PARAM_RSA_N);
}
std::string RsaKeyPair::exponentHex() const {
  return bnParamHex(impl_->key.get(), OSSL_PKEY_PARAM_RSA_E);
}
std::string RsaKeyPair::decrypt(std::string_view cipher) const {
  return pkeyOp(impl_->key.get(), cipher, false);
}
std::string RsaKeyPair::encrypt(std::string_view plain) const {
  return pkeyOp(impl_->key.get(), plain, true);
}

}  // namespace pronote_sim::crypto
