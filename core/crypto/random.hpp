#pragma once
// The cryptographically strong random source (OpenSSL's CSPRNG), and the
// buffer wiping that goes with keys and secrets.
#include <cstddef>
#include <functional>
#include <string>

namespace ardelle::crypto {

// Fills `out` with `size` bytes. Injectable so that a sealing can be replayed
// with known salt and nonce.
using RandomSource = std::function<void(unsigned char* out, std::size_t size)>;

// OpenSSL's CSPRNG; throws std::runtime_error when it cannot deliver.
void secureRandom(unsigned char* out, std::size_t size);
std::string randomBytes(std::size_t size, const RandomSource& random = secureRandom);

// Overwrites a buffer that held a key or a secret before it is released.
void wipe(std::string& s);

}  // namespace ardelle::crypto
