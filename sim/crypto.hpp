#pragma once
// Server-side primitives of the Pronote wire format: digests, AES-128-CBC,
// RSA key pair, raw DEFLATE, hexadecimal and Base64. Byte strings travel as
// std::string (one char per byte) because that is how the keys are built.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace pronote_sim::crypto {

std::string md5(std::string_view data);
std::string sha256(std::string_view data);

std::string toHex(std::string_view bytes, bool upper = false);
// Throws std::invalid_argument on odd length or a non-hexadecimal character.
std::string fromHex(std::string_view hex);

std::string base64(std::string_view bytes);
// Ignores CR/LF; throws std::invalid_argument on anything else that is not Base64.
std::string fromBase64(std::string_view text);

// AES-128-CBC, PKCS#7. The key and IV are 16 bytes each.
std::string aesEncrypt(std::string_view plain, std::string_view key, std::string_view iv);
// Throws std::runtime_error on bad padding or a length that is not a block multiple.
std::string aesDecrypt(std::string_view cipher, std::string_view key, std::string_view iv);

// Raw DEFLATE (no zlib header, no checksum).
std::string deflateRaw(std::string_view data, int level = 6);
// Throws std::runtime_error on a damaged or truncated stream.
std::string inflateRaw(std::string_view data);

std::string randomBytes(std::size_t n);
// Random text from [A-Za-z0-9].
std::string randomAlnum(std::size_t n);
std::uint32_t randomNumber(std::uint32_t below);

// The page's own RSA key: the sim publishes the public half in the start
// record and decrypts what the client sends under it.
class RsaKeyPair {
 public:
  explicit RsaKeyPair(int bits = 1024);
  ~RsaKeyPair();
  RsaKeyPair(const RsaKeyPair&) = delete;
  RsaKeyPair& operator=(const RsaKeyPair&) = delete;

  [[nodiscard]] std::string modulusHex() const;   // upper case
  [[nodiscard]] std::string exponentHex() const;  // upper case
  // PKCS#1 v1.5. Throws std::runtime_error when the block does not decrypt.
  [[nodiscard]] std::string decrypt(std::string_view cipher) const;
  // For tests acting as a client.
  [[nodiscard]] std::string encrypt(std::string_view plain) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace pronote_sim::crypto
