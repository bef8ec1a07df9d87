#pragma once
// Owning handles for the OpenSSL objects the crypto files create, and the
// byte-pointer casts OpenSSL's interfaces want. Internal to core/crypto.
#include <openssl/evp.h>

#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace ardelle::crypto::detail {

template <class T, void (*Free)(T*)>
struct Deleter {
  void operator()(T* p) const { Free(p); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, Deleter<EVP_CIPHER_CTX, EVP_CIPHER_CTX_free>>;

inline const unsigned char* bytes(std::string_view s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}
inline unsigned char* bytes(std::string& s) { return reinterpret_cast<unsigned char*>(s.data()); }

// OpenSSL counts in int; anything larger is refused rather than truncated.
inline int checkedInt(std::size_t n) {
  if (n > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
    throw std::runtime_error("data too large for the cipher");
  }
  return static_cast<int>(n);
}

}  // namespace ardelle::crypto::detail
