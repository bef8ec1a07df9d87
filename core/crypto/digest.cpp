/*
 * Computes digests and derives keys through OpenSSL's one-call functions, turning a failure into
 * std::runtime_error. The results are raw bytes, which toHex can make readable.
 */
#include "core/crypto/digest.hpp"

#include <array>
#include <stdexcept>

#include "core/crypto/openssl_handles.hpp"

namespace ardelle::crypto {
namespace {

// The buffer fits the longest digest OpenSSL has; len then says how much of it this one filled, 16
// bytes for MD5 and 32 for SHA-256.
std::string digest(const EVP_MD* md, std::string_view in) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> out{};
  unsigned int len = 0;
  if (EVP_Digest(in.data(), in.size(), out.data(), &len, md, nullptr) != 1) {
    throw std::runtime_error("digest failed");
  }
  return {reinterpret_cast<const char*>(out.data()), len};
}

}  // namespace

std::string md5(std::string_view in) { return digest(EVP_md5(), in); }
std::string sha256(std::string_view in) { return digest(EVP_sha256(), in); }

std::string pbkdf2Sha256(std::string_view password, std::string_view salt, int iterations,
                         std::size_t keyLength) {
  using detail::bytes;
  using detail::checkedInt;
  std::string key(keyLength, '\0');
  if (PKCS5_PBKDF2_HMAC(password.data(), checkedInt(password.size()), bytes(salt),
                        checkedInt(salt.size()), iterations, EVP_sha256(), checkedInt(keyLength),
                        bytes(key)) != 1) {
    throw std::runtime_error("key derivation failed");
  }
  return key;
}

}  // namespace ardelle::crypto
