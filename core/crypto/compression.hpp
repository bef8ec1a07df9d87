#pragma once
// Raw DEFLATE (no zlib header, no checksum) over zlib.
#include <cstddef>
#include <string>
#include <string_view>

namespace ardelle::crypto {

// No inflated answer is held beyond this: a few kilobytes of DEFLATE can
// stand for gigabytes.
inline constexpr std::size_t kMaxInflatedBytes = std::size_t{64} * 1024 * 1024;

// Level 6, as Pronote's own client compresses.
std::string deflateRaw(std::string_view bytes);
// Throws std::runtime_error on damaged or truncated input, and on output
// larger than `maxOut`.
std::string inflateRaw(std::string_view bytes, std::size_t maxOut = kMaxInflatedBytes);

}  // namespace ardelle::crypto
