#pragma once
// The web's single-byte encodings as tables: what each byte 0x80..0xFF
// decodes to (U+FFFD where the encoding assigns nothing); bytes below 0x80
// are ASCII in all of them. The tables are generated
// (scripts/single_byte_tables.py), not edited by hand.
#include <array>
#include <span>
#include <string_view>

namespace ardelle::http {

struct SingleByteTable {
  std::string_view name;  // the canonical name, as encodingForLabel gives it
  std::array<char16_t, 128> high;
};

std::span<const SingleByteTable> singleByteTables();

}  // namespace ardelle::http
