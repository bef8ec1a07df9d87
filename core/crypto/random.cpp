/*
 * Fills buffers from OpenSSL's random generator or from a source the caller passes in, and erases
 * strings that held secrets.
 */
#include "core/crypto/random.hpp"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <stdexcept>

#include "core/crypto/openssl_handles.hpp"

namespace ardelle::crypto {

void secureRandom(unsigned char* out, std::size_t size) {
  if (size == 0) {
    return;
  }
  if (RAND_bytes(out, detail::checkedInt(size)) != 1) {
    throw std::runtime_error("the secure random source failed");
  }
}

std::string randomBytes(std::size_t size, const RandomSource& random) {
  std::string out(size, '\0');
  random(detail::bytes(out), size);
  return out;
}

void wipe(std::string& s) {
  // Overwriting comes before clear(), which sets the size to 0 and leaves the old bytes in memory.
  if (!s.empty()) {
    OPENSSL_cleanse(s.data(), s.size());
  }
  s.clear();
}

}  // namespace ardelle::crypto
