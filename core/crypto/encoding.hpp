#pragma once
// Hexadecimal and Base64 text for byte strings (std::string holding raw bytes).
#include <optional>
#include <string>
#include <string_view>

namespace ardelle::crypto {

std::string toHex(std::string_view bytes, bool upper = false);
// Throws std::invalid_argument on an odd length or a non-hex digit.
std::string fromHex(std::string_view hex);

// Standard alphabet with padding.
std::string base64Encode(std::string_view bytes);
// nullopt for anything but canonical padded Base64 (stray characters, wrong
// length, misplaced padding).
std::optional<std::string> base64Decode(std::string_view text);

}  // namespace ardelle::crypto
