/*
 * Payloads are turned into the channel's secure member and back, with member names and AES keys
 * chosen to suit the version and the session. encodeSecure and decodeSecure mirror each other step
 * by step, so a change to one needs the same change in the other. Both sides must pass the same
 * keys, switches and direction, since nothing in the encoded text records them.
 */
#include "sim/wire.hpp"

#include <charconv>
#include <stdexcept>

#include "sim/crypto.hpp"

namespace pronote_sim {

// Reads three pieces split at dots. "2024.3" throws because the text ends at the second piece,
// while in "2024.3.9.1" the loop stops after the third and never looks at the rest.
Version Version::parse(std::string_view text) {
  Version v;
  int* parts[] = {&v.year, &v.major, &v.minor};
  std::size_t pos = 0;
  for (int i = 0; i < 3; ++i) {
    std::size_t end = text.find('.', pos);
    std::string_view piece = text.substr(pos, end == std::string_view::npos ? end : end - pos);
    auto [p, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), *parts[i]);
    // The end pointer must reach the end of the piece, otherwise "9a" would pass as 9. An
    // overflowing number sets ec and is refused too.
    if (ec != std::errc{} || p != piece.data() + piece.size() || piece.empty()) {
      throw std::invalid_argument("version must read year.major.minor: " + std::string(text));
    }
    if (end == std::string_view::npos) {
      if (i != 2) {
        throw std::invalid_argument("version must read year.major.minor: " + std::string(text));
      }
      break;
    }
    pos = end + 1;
  }
  return v;
}

std::string Version::text() const {
  return std::to_string(year) + "." + std::to_string(major) + "." + std::to_string(minor);
}

// The first differing part decides: 2025.1.0 is at least 2024.3.9 although 1 is below 3.
bool Version::atLeast(int y, int m, int n) const {
  if (year != y) {
    return year > y;
  }
  if (major != m) {
    return major > m;
  }
  return minor >= n;
}

// Tests run from newest to oldest, because a 2025.1.3 server also satisfies the second test.
// 2024.3.9 gets "data" with "numeroOrdre"; 2024.3.8 still gets "donnees".
ProtocolNames ProtocolNames::forVersion(const Version& v) {
  if (v.atLeast(2025, 1, 3)) {
    return {"data", "Signature", "session", "no", "id", "dataSec"};
  }
  if (v.atLeast(2024, 3, 9)) {
    return {"data", "Signature", "session", "numeroOrdre", "nom", "donneesSec"};
  }
  return {"donnees", "_Signature_", "session", "numeroOrdre", "nom", "donneesSec"};
}

ChannelKeys ChannelKeys::derive(std::string_view keyMaterial, std::string_view ivMaterial) {
  return {crypto::md5(keyMaterial),
          ivMaterial.empty() ? std::string(16, '\0') : crypto::md5(ivMaterial)};
}

std::string encryptHex(std::string_view plain, const ChannelKeys& keys) {
  return crypto::toHex(crypto::aesEncrypt(plain, keys.key, keys.iv));
}

std::string decryptHex(std::string_view hex, const ChannelKeys& keys) {
  return crypto::aesDecrypt(crypto::fromHex(hex), keys.key, keys.iv);
}

Json encodeSecure(const Json& payload, const ChannelKeys& keys, Switches sw, Direction dir) {
  // With both steps off the member is the JSON value itself, not a text.
  if (sw.skipEncryption && sw.skipCompression) {
    return payload;
  }
  std::string bytes = payload.dump();
  if (!sw.skipCompression) {
    // Only a compressed request is hexed before deflating: for {} the request deflates four hex
    // characters, the answer two bytes.
    bytes = crypto::deflateRaw(dir == Direction::Request ? crypto::toHex(bytes) : bytes, 6);
  }
  if (!sw.skipEncryption) {
    return encryptHex(bytes, keys);
  }
  return crypto::toHex(bytes);
}

// Undoes the steps in reverse order: outer hex, AES, inflate, then the inner hex of a request.
// Each stage turns its failure into a runtime_error naming that stage.
Json decodeSecure(const Json& secure, const ChannelKeys& keys, Switches sw, Direction dir) {
  if (sw.skipEncryption && sw.skipCompression) {
    if (!secure.is_object()) {
      throw std::runtime_error("secure data is not an object");
    }
    return secure;
  }
  if (!secure.is_string()) {
    throw std::runtime_error("secure data is not a text");
  }
  std::string bytes;
  try {
    bytes = crypto::fromHex(secure.get<std::string>());
  } catch (const std::exception&) {
    throw std::runtime_error("secure data is not hexadecimal text");
  }
  if (!sw.skipEncryption) {
    try {
      bytes = crypto::aesDecrypt(bytes, keys.key, keys.iv);
    } catch (const std::exception&) {
      throw std::runtime_error("secure data does not decrypt with the session keys");
    }
  }
  if (!sw.skipCompression) {
    try {
      bytes = crypto::inflateRaw(bytes);
    } catch (const std::exception&) {
      throw std::runtime_error("secure data does not inflate");
    }
    if (dir == Direction::Request) {
      try {
        bytes = crypto::fromHex(bytes);
      } catch (const std::exception&) {
        throw std::runtime_error("inflated request is not hexadecimal text");
      }
    }
  }
  // Empty content counts as an empty object, since parsing it as JSON would fail.
  if (bytes.empty()) {
    return Json::object();
  }
  // Parsing without exceptions lets bad JSON end in the same exception type as the other stages.
  Json out = Json::parse(bytes, nullptr, false);
  if (out.is_discarded()) {
    throw std::runtime_error("payload is not JSON");
  }
  return out;
}

}  // namespace pronote_sim
