#pragma once
// Message digests and key derivation over OpenSSL. Results are raw bytes.
#include <cstddef>
#include <string>
#include <string_view>

namespace ardelle::crypto {

std::string md5(std::string_view bytes);
std::string sha256(std::string_view bytes);

// PBKDF2 with HMAC-SHA-256; throws std::runtime_error when OpenSSL fails.
std::string pbkdf2Sha256(std::string_view password, std::string_view salt, int iterations,
                         std::size_t keyLength);

}  // namespace ardelle::crypto
