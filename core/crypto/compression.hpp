#pragma once
// Raw DEFLATE (no zlib header, no checksum) over zlib.
#include <string>
#include <string_view>

namespace ardelle::crypto {

// Level 6, as Pronote's own client compresses.
std::string deflateRaw(std::string_view bytes);
// Throws std::runtime_error on damaged or truncated input.
std::string inflateRaw(std::string_view bytes);

}  // namespace ardelle::crypto
