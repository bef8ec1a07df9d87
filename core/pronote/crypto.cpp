/*
 * Wraps OpenSSL and zlib C calls in functions that take byte views and return new strings, turning
 * a failed library call into an exception. OpenSSL objects sit in owning pointers, so a throw
 * part-way releases them, and both AES directions run through one helper. Digests, cipher text and
 * compressed data come out as raw bytes; toHex and base64 turn such bytes into text. The one state
 * kept between calls is a compressor per thread.
 */
#include "core/pronote/crypto.hpp"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rsa.h>
#include <zlib.h>

#include <array>
#include <memory>
#include <stdexcept>

namespace ardelle::pronote::crypto {
namespace {

// The free function is a template argument, so the deleter holds no state. unique_ptr skips it for
// null, so a failed allocation needs only a null test.
template <class T, void (*Free)(T*)>
struct Deleter {
  void operator()(T* p) const { Free(p); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, Deleter<EVP_CIPHER_CTX, EVP_CIPHER_CTX_free>>;
using PkeyCtx = std::unique_ptr<EVP_PKEY_CTX, Deleter<EVP_PKEY_CTX, EVP_PKEY_CTX_free>>;
using Pkey = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using Bignum = std::unique_ptr<BIGNUM, Deleter<BIGNUM, BN_free>>;
using ParamBld = std::unique_ptr<OSSL_PARAM_BLD, Deleter<OSSL_PARAM_BLD, OSSL_PARAM_BLD_free>>;
using Params = std::unique_ptr<OSSL_PARAM, Deleter<OSSL_PARAM, OSSL_PARAM_free>>;

const unsigned char* bytes(std::string_view s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

std::string digest(const EVP_MD* md, std::string_view in) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> out{};
  unsigned int len = 0;
  if (EVP_Digest(in.data(), in.size(), out.data(), &len, md, nullptr) != 1) {
    throw std::runtime_error("digest failed");
  }
  return {reinterpret_cast<const char*>(out.data()), len};
}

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
  // Padding adds 1 to 16 bytes: 5 bytes of plain text become 16, and 16 become 32. One spare block
  // is enough for either direction.
  std::string out(in.size() + 16, '\0');
  int n1 = 0;
  int n2 = 0;
  auto* o = reinterpret_cast<unsigned char*>(out.data());
  // Update writes the whole blocks it can and Final appends the rest at o + n1. When decrypting,
  // Final also checks and strips the padding.
  if (EVP_CipherUpdate(ctx.get(), o, &n1, bytes(in), static_cast<int>(in.size())) != 1 ||
      EVP_CipherFinal_ex(ctx.get(), o + n1, &n2) != 1) {
    throw std::runtime_error(encrypt ? "encryption failed" : "decryption failed (bad padding)");
  }
  out.resize(static_cast<size_t>(n1) + static_cast<size_t>(n2));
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
  return -1;
}

Bignum bignumFromHex(const std::string& hex) {
  BIGNUM* raw = nullptr;
  // BN_hex2bn returns how many characters it used, so a count below the full length means stray
  // text. It may have allocated a number by then, hence the BN_free before the throw.
  if (hex.empty() || BN_hex2bn(&raw, hex.c_str()) != static_cast<int>(hex.size())) {
    BN_free(raw);
    throw std::runtime_error("RSA key: not a hexadecimal number");
  }
  return Bignum(raw);
}

}  // namespace

std::string md5(std::string_view in) { return digest(EVP_md5(), in); }
std::string sha256(std::string_view in) { return digest(EVP_sha256(), in); }

std::string toHex(std::string_view in, bool upper) {
  const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string out;
  out.reserve(in.size() * 2);
  // unsigned char keeps c >> 4 within 0 to 15; a negative char would index before the table. 0xAF
  // gives 10 and 15, so "af".
  for (unsigned char c : in) {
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
  for (size_t i = 0; i < hex.size(); i += 2) {
    int hi = hexValue(hex[i]);
    int lo = hexValue(hex[i + 1]);
    if (hi < 0 || lo < 0) {
      throw std::invalid_argument("not a hexadecimal text");
    }
    out.push_back(static_cast<char>((hi << 4) | lo));
  }
  return out;
}

std::string base64(std::string_view in) {
  // Each group of 3 input bytes, even a partial one, becomes 4 characters: 4 bytes give 8. The
  // extra byte takes the NUL that EVP_EncodeBlock writes but does not count.
  std::string out(4 * ((in.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes(in),
                          static_cast<int>(in.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

std::string aesCbcEncrypt(std::string_view plain, std::string_view key, std::string_view iv) {
  return aes(true, plain, key, iv);
}
std::string aesCbcDecrypt(std::string_view cipher, std::string_view key, std::string_view iv) {
  // Padding makes even an empty text one block long, so an empty cipher text cannot be valid. A
  // wrong key or IV size still throws std::invalid_argument, from aes.
  if (cipher.empty() || cipher.size() % 16 != 0) {
    throw std::runtime_error("decryption failed (length is not a whole number of blocks)");
  }
  return aes(false, cipher, key, iv);
}

namespace {

// One compressor per thread, reset between requests: setting up a fresh one
// allocates and clears about 256 KiB, which cost more than compressing a
// typical request.
class Deflater {
 public:
  Deflater() {
    if (deflateInit2(&z_, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
      throw std::runtime_error("deflate init");
    }
  }
  ~Deflater() { deflateEnd(&z_); }
  // zlib's internal state points back at its z_stream, so a copied or moved object would be
  // unusable.
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;
  Deflater(Deflater&&) = delete;
  Deflater& operator=(Deflater&&) = delete;

  std::string compress(std::string_view in) {
    // Resetting first, not last, also clears what a call that threw left behind. It sets total_out
    // back to zero, which the resize below relies on.
    if (deflateReset(&z_) != Z_OK) {
      throw std::runtime_error("deflate reset");
    }
    // deflateBound gives the worst-case size, so a single Z_FINISH call has room to finish and
    // must return Z_STREAM_END.
    std::string out(deflateBound(&z_, static_cast<uLong>(in.size())), '\0');
    z_.next_in = const_cast<Bytef*>(bytes(in));
    z_.avail_in = static_cast<uInt>(in.size());
    z_.next_out = reinterpret_cast<Bytef*>(out.data());
    z_.avail_out = static_cast<uInt>(out.size());
    const int rc = deflate(&z_, Z_FINISH);
    if (rc != Z_STREAM_END) {
      throw std::runtime_error("deflate failed");
    }
    out.resize(z_.total_out);
    return out;
  }

 private:
  z_stream z_{};
};

}  // namespace

std::string deflateRaw(std::string_view in) {
  thread_local Deflater deflater;
  return deflater.compress(in);
}

std::string inflateRaw(std::string_view in, std::size_t maxOut) {
  z_stream z{};
  if (inflateInit2(&z, -15) != Z_OK) {
    throw std::runtime_error("inflate init");
  }
  z.next_in = const_cast<Bytef*>(bytes(in));
  z.avail_in = static_cast<uInt>(in.size());
  std::string out;
  std::array<char, 16384> buf{};
  int rc = Z_OK;
  // Each pass refills buf from its start. Input that stops early, or is empty, ends in Z_BUF_ERROR
  // once inflate can make no progress, so the loop cannot spin.
  while (rc != Z_STREAM_END) {
    z.next_out = reinterpret_cast<Bytef*>(buf.data());
    z.avail_out = static_cast<uInt>(buf.size());
    rc = inflate(&z, Z_NO_FLUSH);
    if (rc != Z_OK && rc != Z_STREAM_END) {
      inflateEnd(&z);
      throw std::runtime_error(rc == Z_BUF_ERROR ? "inflate failed: truncated data"
                                                 : "inflate failed: damaged data");
    }
    const std::size_t produced = buf.size() - z.avail_out;
    // Checked before the append, so out never exceeds maxOut and the subtraction cannot wrap.
    // Exactly maxOut bytes are accepted.
    if (produced > maxOut - out.size()) {
      inflateEnd(&z);
      throw std::runtime_error("inflate failed: the answer inflates to more than " +
                               std::to_string(maxOut / (std::size_t{1024} * 1024)) + " MB");
    }
    out.append(buf.data(), produced);
  }
  inflateEnd(&z);
  return out;
}

std::string rsaEncrypt(std::string_view plain, const std::string& modulusHex,
                       const std::string& exponentHex) {
  Bignum n = bignumFromHex(modulusHex);
  Bignum e = bignumFromHex(exponentHex);
  ParamBld bld(OSSL_PARAM_BLD_new());
  // The builder keeps references to n and e, so both must live until OSSL_PARAM_BLD_to_param has
  // run.
  if (!bld || OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_N, n.get()) != 1 ||
      OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_E, e.get()) != 1) {
    throw std::runtime_error("RSA key parameters");
  }
  Params params(OSSL_PARAM_BLD_to_param(bld.get()));
  PkeyCtx fromData(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
  EVP_PKEY* rawKey = nullptr;
  if (!params || !fromData || EVP_PKEY_fromdata_init(fromData.get()) != 1 ||
      EVP_PKEY_fromdata(fromData.get(), &rawKey, EVP_PKEY_PUBLIC_KEY, params.get()) != 1) {
    throw std::runtime_error("RSA key rejected");
  }
  Pkey key(rawKey);
  PkeyCtx ctx(EVP_PKEY_CTX_new(key.get(), nullptr));
  size_t outLen = 0;
  if (!ctx || EVP_PKEY_encrypt_init(ctx.get()) != 1 ||
      EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) != 1 ||
      EVP_PKEY_encrypt(ctx.get(), nullptr, &outLen, bytes(plain), plain.size()) != 1) {
    throw std::runtime_error("RSA encryption setup failed");
  }
  std::string out(outLen, '\0');
  // The padding takes at least 11 bytes, so a 2048-bit key (256 bytes) accepts at most 245 bytes
  // of text. It is random, so equal inputs give different outputs.
  if (EVP_PKEY_encrypt(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &outLen,
                       bytes(plain), plain.size()) != 1) {
    throw std::runtime_error("RSA encryption failed");
  }
  out.resize(outLen);
  return out;
}

bool isValidUtf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    size_t len = 0;
    unsigned cp = 0;
    if (c < 0x80) {
      ++i;
      continue;
    }
    // The lead byte's top bits give the sequence length and its low bits start the code point. A
    // stray continuation byte matches no case and is refused.
    if ((c & 0xE0) == 0xC0) {
      len = 2;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      len = 3;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      len = 4;
      cp = c & 0x07;
    } else {
      return false;
    }
    if (i + len > s.size()) {
      return false;
    }
    for (size_t k = 1; k < len; ++k) {
      auto cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) {
        return false;
      }
      cp = (cp << 6) | (cc & 0x3F);
    }
    // Refuses code points written longer than necessary (C0 80 for 0), those above U+10FFFF, and
    // UTF-16 surrogates, such as ED A0 80 for U+D800.
    if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) ||
        cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      return false;
    }
    i += len;
  }
  return true;
}

}  // namespace ardelle::pronote::crypto
