// Any Content-Type value and any body decode to valid UTF-8 in every
// encoding without crashing: the result must always serialise to JSON for
// the page. Input: the Content-Type value, a newline, then the body.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/common/json.hpp"
#include "core/http/text_decoding.hpp"

namespace {

// One label for each encoding of the table.
constexpr std::string_view kLabels[] = {
    "utf-8",        "ibm866",       "iso-8859-2",   "iso-8859-3",     "iso-8859-4",
    "iso-8859-5",   "iso-8859-6",   "iso-8859-7",   "iso-8859-8",     "iso-8859-8-i",
    "iso-8859-10",  "iso-8859-13",  "iso-8859-14",  "iso-8859-15",    "iso-8859-16",
    "koi8-r",       "koi8-u",       "macintosh",    "windows-874",    "windows-1250",
    "windows-1251", "windows-1252", "windows-1253", "windows-1254",   "windows-1255",
    "windows-1256", "windows-1257", "windows-1258", "x-mac-cyrillic", "gbk",
    "gb18030",      "big5",         "euc-jp",       "iso-2022-jp",    "shift_jis",
    "euc-kr",       "replacement",  "utf-16be",     "utf-16le",       "x-user-defined",
};

void mustSerialise(const std::string& text) {
  try {
    (void)ardelle::Json(text).dump();
  } catch (...) {
    __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto newline = input.find('\n');
  const std::string_view body =
      newline == std::string_view::npos ? input : input.substr(newline + 1);
  if (newline != std::string_view::npos) {
    mustSerialise(ardelle::http::decodeBody(body, std::string(input.substr(0, newline))));
  }
  for (std::string_view label : kLabels) {
    mustSerialise(ardelle::http::decodeText(body, *ardelle::http::encodingForLabel(label)));
  }
  return 0;
}
