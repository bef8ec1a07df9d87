#pragma once
// The numbered function channel as the server sees it: protocol names per
// server version, channel keys, and the wrapping of payloads in both
// directions (the client compresses the hexadecimal text of its JSON, the
// server compresses the JSON itself).
#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

namespace pronote_sim {

using Json = nlohmann::ordered_json;

struct Version {
  int year = 2024;
  int major = 3;
  int minor = 9;

  // Accepts "2024.3.9" (a fourth component is ignored); throws std::invalid_argument.
  static Version parse(std::string_view text);
  [[nodiscard]] std::string text() const;
  [[nodiscard]] bool atLeast(int y, int m, int n) const;
};

struct ProtocolNames {
  std::string data;
  std::string signature;
  std::string session;
  std::string order;
  std::string name;
  std::string secure;

  static ProtocolNames forVersion(const Version& v);
};

// AES key and IV, 16 bytes each.
struct ChannelKeys {
  std::string key;
  std::string iv;

  // key = MD5 of the key material; iv = MD5 of the IV material, or zeros when it is empty.
  static ChannelKeys derive(std::string_view keyMaterial, std::string_view ivMaterial);
};

std::string encryptHex(std::string_view plain, const ChannelKeys& keys);
// Throws on bad hexadecimal text or bad padding.
std::string decryptHex(std::string_view hex, const ChannelKeys& keys);

struct Switches {
  bool skipEncryption = false;
  bool skipCompression = false;
};

enum class Direction { Request, Answer };

// Wraps a payload into the secure-data member.
Json encodeSecure(const Json& payload, const ChannelKeys& keys, Switches sw, Direction dir);
// Unwraps the secure-data member; throws std::runtime_error with a reason on
// anything that does not decode.
Json decodeSecure(const Json& secure, const ChannelKeys& keys, Switches sw, Direction dir);

}  // namespace pronote_sim
