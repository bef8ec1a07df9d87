/*
 * Converts bytes to and from hexadecimal and Base64 text. Hexadecimal is done by hand, Base64 by
 * OpenSSL's block functions, with a strict check of the text before decoding.
 */
#include "core/crypto/encoding.hpp"

#include <stdexcept>

#include "core/crypto/openssl_handles.hpp"

namespace ardelle::crypto {
namespace {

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

}  // namespace

std::string toHex(std::string_view in, bool upper) {
  const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string out;
  out.reserve(in.size() * 2);
  // The unsigned type matters: a negative char would shift to a negative index into digits.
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
    const int hi = hexValue(hex[i]);
    const int lo = hexValue(hex[i + 1]);
    if (hi < 0 || lo < 0) {
      throw std::invalid_argument("not a hexadecimal text");
    }
    // The first digit is the high half: "7f" gives 7 and 15, so 7 * 16 + 15 = 127.
    out.push_back(static_cast<char>((hi << 4) | lo));
  }
  return out;
}

std::string base64Encode(std::string_view in) {
  using detail::bytes;
  // Every started group of 3 bytes takes 4 characters: 4 bytes give 4 * (6 / 3) = 8.
  // EVP_EncodeBlock also writes a closing NUL, which falls on the string's own terminator.
  std::string out(4 * ((in.size() + 2) / 3), '\0');
  const int n = EVP_EncodeBlock(bytes(out), bytes(in), detail::checkedInt(in.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

std::optional<std::string> base64Decode(std::string_view text) {
  using detail::bytes;
  if (text.size() % 4 != 0) {
    return std::nullopt;
  }
  // EVP_DecodeBlock trims surrounding whitespace by itself, so the loop has to refuse it first. It
  // also counts the padding for the final resize.
  std::size_t padding = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const bool alpha = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       c == '+' || c == '/';
    if (c == '=') {
      // Padding only in the last two places, and nothing after it but padding.
      if (i + 2 < text.size()) {
        return std::nullopt;
      }
      ++padding;
    } else if (!alpha || padding > 0) {
      return std::nullopt;
    }
  }
  std::string out(3 * (text.size() / 4), '\0');
  const int n = EVP_DecodeBlock(bytes(out), bytes(text), detail::checkedInt(text.size()));
  if (n < 0) {
    return std::nullopt;
  }
  // EVP_DecodeBlock counts padding as zero bytes: "Zg==" yields 3, less 2 for the padding, which
  // leaves "f".
  out.resize(static_cast<std::size_t>(n) - padding);
  return out;
}

}  // namespace ardelle::crypto
