/*
 * Checks the crypto functions against fixed vectors, by round trips and with input they must
 * refuse. The error cases also pin down how each function reports failure: an exception for a
 * wrong size or damaged data, an empty optional for Base64 or GCM input that doesn't pass. The RSA
 * test makes its own key pair and decrypts with OpenSSL directly, as the functions tested here
 * only encrypt.
 */
#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "core/crypto/cipher.hpp"
#include "core/crypto/compression.hpp"
#include "core/crypto/digest.hpp"
#include "core/crypto/encoding.hpp"
#include "core/crypto/random.hpp"

// Expected values were computed outside the program (openssl command line,
// Python's hashlib and base64).
namespace ardelle::crypto {
namespace {

TEST(Hex, RoundTripsAndRefusesWhatIsNotHex) {
  // The length is given because the text starts with a NUL byte, where a plain literal would end.
  EXPECT_EQ(toHex(std::string("\x00\x7f\xff", 3)), "007fff");
  EXPECT_EQ(toHex("\xab", true), "AB");
  EXPECT_EQ(fromHex("007FfF"), std::string("\x00\x7f\xff", 3));
  EXPECT_THROW(fromHex("abc"), std::invalid_argument);
  EXPECT_THROW(fromHex("zz"), std::invalid_argument);
}

TEST(Base64, StrictDecoding) {
  EXPECT_EQ(base64Encode(""), "");
  EXPECT_EQ(base64Encode("f"), "Zg==");
  EXPECT_EQ(base64Encode("fo"), "Zm8=");
  EXPECT_EQ(*base64Decode("Zm8="), "fo");
  EXPECT_EQ(*base64Decode("Zg=="), "f");
  EXPECT_EQ(*base64Decode(""), "");
  // In turn: a length that is no multiple of 4, three padding signs, a letter after padding, a
  // space, a newline, the URL-safe alphabet and leading padding.
  for (const char* bad : {"Zg=", "Z===", "Zg=a", "Zm 8", "Zm8\n", "Zm-_", "=Zm8"}) {
    EXPECT_FALSE(base64Decode(bad).has_value()) << bad;
  }
}

TEST(Digest, KnownVectors) {
  EXPECT_EQ(toHex(md5("abc")), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(toHex(sha256("abc")),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // RFC 7914, section 11.
  EXPECT_EQ(toHex(pbkdf2Sha256("passwd", "salt", 1, 16)), "554dd37fe6a9693b2cee02541a3cf978");
}

TEST(AesCbc, RefusesWrongSizesAndBadCiphertext) {
  const std::string key(16, 'k');
  const std::string iv(16, 'i');
  EXPECT_EQ(aesCbcDecrypt(aesCbcEncrypt("caf\xC3\xA9", key, iv), key, iv), "caf\xC3\xA9");
  // PKCS#7 always adds padding, so empty text still becomes one full block of 16 bytes.
  EXPECT_EQ(aesCbcEncrypt("", key, iv).size(), 16u);
  EXPECT_THROW(aesCbcEncrypt("x", std::string(15, 'k'), iv), std::invalid_argument);
  EXPECT_THROW(aesCbcDecrypt(std::string(15, 'x'), key, iv), std::runtime_error);
  // Valid ciphertext has at least the padding block, so empty input is an error and not empty
  // text.
  EXPECT_THROW(aesCbcDecrypt("", key, iv), std::runtime_error);
}

TEST(AesGcm, OpensOnlyWhatWasSealedWithTheSameKeyNonceAndData) {
  const std::string key(32, 'k');
  const std::string nonce = randomBytes(12);
  const std::string sealed = aes256GcmSeal(key, nonce, "secret", "aad");
  // GCM keeps the length of the text: 6 bytes of "secret" plus the 16-byte tag.
  EXPECT_EQ(sealed.size(), 6u + 16u);
  EXPECT_EQ(aes256GcmOpen(key, nonce, sealed, "aad"), "secret");
  EXPECT_FALSE(aes256GcmOpen(key, nonce, sealed, "other").has_value());
  EXPECT_FALSE(aes256GcmOpen(std::string(32, 'x'), nonce, sealed, "aad").has_value());
  std::string altered = sealed;
  altered[0] = static_cast<char>(altered[0] ^ 1);
  EXPECT_FALSE(aes256GcmOpen(key, nonce, altered, "aad").has_value());
  EXPECT_FALSE(aes256GcmOpen(key, nonce, "short", "aad").has_value());
  // A key of the wrong size throws.
  EXPECT_THROW(aes256GcmSeal(std::string(16, 'k'), nonce, "x"), std::runtime_error);
}

struct PkeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct PkeyCtxFree {
  void operator()(EVP_PKEY_CTX* c) const { EVP_PKEY_CTX_free(c); }
};
struct BnFree {
  void operator()(BIGNUM* b) const { BN_free(b); }
};

// With raw null, OpenSSL allocates the number and the caller must free it. BN_bn2hex returns a
// second buffer, which needs OPENSSL_free.
std::string hexParam(EVP_PKEY* key, const char* name) {
  BIGNUM* raw = nullptr;
  EXPECT_EQ(EVP_PKEY_get_bn_param(key, name, &raw), 1);
  std::unique_ptr<BIGNUM, BnFree> bn(raw);
  char* hex = BN_bn2hex(bn.get());
  std::string out(hex);
  OPENSSL_free(hex);
  return out;
}

TEST(Rsa, EncryptsForTheGivenPublicKey) {
  std::unique_ptr<EVP_PKEY, PkeyFree> key(EVP_RSA_gen(1024));
  ASSERT_TRUE(key);
  const std::string sealed =
      rsaEncrypt("sixteen byte iv!", hexParam(key.get(), OSSL_PKEY_PARAM_RSA_N),
                 hexParam(key.get(), OSSL_PKEY_PARAM_RSA_E));
  // RSA output is as long as the modulus: 1024 bits make 128 bytes.
  ASSERT_EQ(sealed.size(), 128u);

  std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree> ctx(EVP_PKEY_CTX_new(key.get(), nullptr));
  ASSERT_EQ(EVP_PKEY_decrypt_init(ctx.get()), 1);
  ASSERT_EQ(EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING), 1);
  std::string plain(128, '\0');
  // len goes in as the room available and comes back as the length of the text, here 16.
  size_t len = plain.size();
  ASSERT_EQ(EVP_PKEY_decrypt(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()), &len,
                             reinterpret_cast<const unsigned char*>(sealed.data()), sealed.size()),
            1);
  plain.resize(len);
  EXPECT_EQ(plain, "sixteen byte iv!");

  EXPECT_THROW(rsaEncrypt("x", "not hex", "010001"), std::runtime_error);
  EXPECT_THROW(rsaEncrypt("x", "", "010001"), std::runtime_error);
}

TEST(RawDeflate, RoundTripsAndRefusesDamagedInput) {
  const std::string text(5000, 'a');
  const std::string packed = deflateRaw(text);
  EXPECT_LT(packed.size(), 100u);
  EXPECT_EQ(inflateRaw(packed), text);
  // Half the stream lacks its end-of-block code, so inflating runs out of input.
  EXPECT_THROW(inflateRaw(packed.substr(0, packed.size() / 2)), std::runtime_error);
  // The low three bits of 0xff announce a last block of the reserved type 3, which zlib refuses.
  EXPECT_THROW(inflateRaw("\xff\xff"), std::runtime_error);
}

}  // namespace
}  // namespace ardelle::crypto
