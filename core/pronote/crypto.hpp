#pragma once
// The primitives the channel is made of, over OpenSSL and zlib. Byte strings
// are std::string holding raw bytes.
#include <cstddef>
#include <string>
#include <string_view>

namespace ardelle::pronote::crypto {

std::string md5(std::string_view bytes);
std::string sha256(std::string_view bytes);

std::string toHex(std::string_view bytes, bool upper = false);
// Throws std::invalid_argument on an odd length or a non-hex digit.
std::string fromHex(std::string_view hex);

std::string base64(std::string_view bytes);

// AES-128-CBC with PKCS#7 padding; key and iv are 16 bytes. Decryption throws
// std::runtime_error on a bad padding or length.
std::string aesCbcEncrypt(std::string_view plain, std::string_view key, std::string_view iv);
std::string aesCbcDecrypt(std::string_view cipher, std::string_view key, std::string_view iv);

// No inflated answer is held beyond this: a few kilobytes of DEFLATE can
// stand for gigabytes.
inline constexpr std::size_t kMaxInflatedBytes = std::size_t{64} * 1024 * 1024;

// Raw DEFLATE (no header, no checksum) at level 6, and its inverse. Inflation
// throws std::runtime_error on damaged or truncated input, and on output
// larger than `maxOut`.
std::string deflateRaw(std::string_view bytes);
std::string inflateRaw(std::string_view bytes, std::size_t maxOut = kMaxInflatedBytes);

// RSA public-key encryption with PKCS#1 v1.5 padding; the key is given as
// hexadecimal modulus and exponent. Throws std::runtime_error on a bad key.
std::string rsaEncrypt(std::string_view plain, const std::string& modulusHex,
                       const std::string& exponentHex);

// Whether the bytes are well-formed UTF-8.
bool isValidUtf8(std::string_view bytes);

}  // namespace ardelle::pronote::crypto
