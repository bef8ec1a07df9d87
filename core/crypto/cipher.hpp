#pragma once
// Ciphers over OpenSSL. Byte strings are std::string holding raw bytes.
#include <optional>
#include <string>
#include <string_view>

namespace ardelle::crypto {

// AES-128-CBC with PKCS#7 padding; key and iv are 16 bytes
// (std::invalid_argument otherwise). Decryption throws std::runtime_error on a
// bad padding or length.
std::string aesCbcEncrypt(std::string_view plain, std::string_view key, std::string_view iv);
std::string aesCbcDecrypt(std::string_view cipher, std::string_view key, std::string_view iv);

// AES-256-GCM: the ciphertext followed by the 16-byte tag. Throws
// std::runtime_error when OpenSSL fails (a key or nonce of the wrong size
// included).
std::string aes256GcmSeal(std::string_view key, std::string_view nonce, std::string_view plain,
                          std::string_view aad = {});
// nullopt when authentication fails (wrong key, altered data, too short).
std::optional<std::string> aes256GcmOpen(std::string_view key, std::string_view nonce,
                                         std::string_view sealed, std::string_view aad = {});

// RSA public-key encryption with PKCS#1 v1.5 padding; the key is given as
// hexadecimal modulus and exponent. Throws std::runtime_error on a bad key.
std::string rsaEncrypt(std::string_view plain, const std::string& modulusHex,
                       const std::string& exponentHex);

}  // namespace ardelle::crypto
