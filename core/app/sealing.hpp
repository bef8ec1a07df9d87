#pragma once
// The cryptographic building blocks shared by the token protection and the PIN
// vault, over OpenSSL: Base64, a secure random source, PBKDF2-HMAC-SHA-256 and
// AES-256-GCM with a 128-bit tag appended to the ciphertext.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace ardelle::app {

// Bytes are held in std::string throughout.
std::string base64Encode(std::string_view bytes);
// Standard alphabet with padding; nullopt for anything else (stray characters,
// wrong length, misplaced padding).
std::optional<std::string> base64Decode(std::string_view text);

// Fills `out` with `size` bytes. Injectable so that a sealing can be replayed
// with known salt and nonce.
using RandomSource = std::function<void(unsigned char* out, std::size_t size)>;
// OpenSSL's CSPRNG; throws std::runtime_error when it cannot deliver.
void secureRandom(unsigned char* out, std::size_t size);
std::string randomBytes(std::size_t size, const RandomSource& random = secureRandom);

std::string pbkdf2Sha256(std::string_view password, std::string_view salt, int iterations,
                         std::size_t keyLength);

// ciphertext followed by the 16-byte tag. Throws std::runtime_error when OpenSSL
// fails (a key or nonce of the wrong size included).
std::string aes256GcmSeal(std::string_view key, std::string_view nonce, std::string_view plain,
                          std::string_view aad = {});
// nullopt when authentication fails (wrong key, altered data, too short).
std::optional<std::string> aes256GcmOpen(std::string_view key, std::string_view nonce,
                                         std::string_view sealed, std::string_view aad = {});

// Overwrites a buffer that held a key or a secret before it is released.
void wipe(std::string& s);

}  // namespace ardelle::app
