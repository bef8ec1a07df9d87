/*
 * Turns the bytes of a response body into UTF-8 text. decodeBody takes the charset out of the
 * Content-Type value, resolves it through the label table to an encoding name and passes that to
 * decodeText; a missing, malformed or unknown charset leaves UTF-8. decodeText lets a byte order
 * mark override the name and otherwise picks a decoder by the encoding's Kind. The decoders do not
 * report bad input but put U+FFFD in its place.
 */
#include "core/http/text_decoding.hpp"

#include "core/http/http_syntax.hpp"
#include "core/http/single_byte_tables.hpp"

#include <iconv.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

namespace ardelle::http {
namespace {

// appendUtf8 writes it as EF BF BD, the same three bytes that decodeText returns for
// Kind::Replacement.
constexpr char32_t kReplacement = 0xFFFD;

enum class Kind : std::uint8_t {
  Utf8,
  Utf16Le,
  Utf16Be,
  SingleByte,   // the generated table of its name (single_byte_tables.cpp)
  MultiByte,    // converted through the system converter, byte by byte on errors
  Replacement,  // labels of encodings that are unsafe to decode: one U+FFFD
  UserDefined,  // x-user-defined: high bytes map to U+F780..U+F7FF
};

// findEncoding compares name exactly, case included. converterName is null except for MultiByte,
// where convertLossy passes it straight to iconv_open, so a new MultiByte entry must set it.
struct Encoding {
  std::string_view name;
  Kind kind;
  const char* converterName;  // glibc iconv name, for MultiByte
};

// Every encoding the web's label table names. The single-byte ones decode
// through their generated tables; the converter names of the others are the
// closest glibc tables: Shift_JIS is windows-31J, EUC-KR is UHC, Big5 is
// Big5-HKSCS and GBK is decoded as gb18030, as browsers do.
constexpr std::array kEncodings = {
    Encoding{"UTF-8", Kind::Utf8, nullptr},
    Encoding{"IBM866", Kind::SingleByte, nullptr},
    Encoding{"ISO-8859-2", Kind::SingleByte, nullptr},
    Encoding{"ISO-8859-3", Kind::SingleByte, nullptr},
    Encoding{"ISO-8859-4", Kind::SingleByte, nullptr},
    Encoding{"ISO-8859-5", Kind::SingleByte, nullptr},
    Encoding{"ISO-8859-6", Kind::SingleByte, nullptr},
    Encoding{"ISO-8859-7", Kind::SingleByte, nullptr},
    Encoding{"ISO-8859-8", Kind::SingleByte, nullptr},
    Encoding{"ISO-8859-8-I", Kind::SingleByte, nullptr},
    Encoding{"ISO-8859-10", Kind::SingleByte, nullptr},
    Encoding{"ISO-8859-13", Kind::SingleByte, nullptr},
    Encoding{"ISO-8859-14", Kind::SingleByte, nullptr},
    Encoding{"ISO-8859-15", Kind::SingleByte, nullptr},
    Encoding{"ISO-8859-16", Kind::SingleByte, nullptr},
    Encoding{"KOI8-R", Kind::SingleByte, nullptr},
    Encoding{"KOI8-U", Kind::SingleByte, nullptr},
    Encoding{"macintosh", Kind::SingleByte, nullptr},
    Encoding{"windows-874", Kind::SingleByte, nullptr},
    Encoding{"windows-1250", Kind::SingleByte, nullptr},
    Encoding{"windows-1251", Kind::SingleByte, nullptr},
    Encoding{"windows-1252", Kind::SingleByte, nullptr},
    Encoding{"windows-1253", Kind::SingleByte, nullptr},
    Encoding{"windows-1254", Kind::SingleByte, nullptr},
    Encoding{"windows-1255", Kind::SingleByte, nullptr},
    Encoding{"windows-1256", Kind::SingleByte, nullptr},
    Encoding{"windows-1257", Kind::SingleByte, nullptr},
    Encoding{"windows-1258", Kind::SingleByte, nullptr},
    Encoding{"x-mac-cyrillic", Kind::SingleByte, nullptr},
    Encoding{"GBK", Kind::MultiByte, "GB18030"},
    Encoding{"gb18030", Kind::MultiByte, "GB18030"},
    Encoding{"Big5", Kind::MultiByte, "BIG5-HKSCS"},
    Encoding{"EUC-JP", Kind::MultiByte, "EUC-JP"},
    Encoding{"ISO-2022-JP", Kind::MultiByte, "ISO-2022-JP"},
    Encoding{"Shift_JIS", Kind::MultiByte, "WINDOWS-31J"},
    Encoding{"EUC-KR", Kind::MultiByte, "UHC"},
    Encoding{"replacement", Kind::Replacement, nullptr},
    Encoding{"UTF-16BE", Kind::Utf16Be, nullptr},
    Encoding{"UTF-16LE", Kind::Utf16Le, nullptr},
    Encoding{"x-user-defined", Kind::UserDefined, nullptr},
};

// label has to be in lower case, since encodingForLabel lowers its input before the lookup.
// encoding has to equal the name of an entry in kEncodings, or decodeText falls back to UTF-8.
struct Label {
  std::string_view label;
  std::string_view encoding;
};

// The label table, as browsers resolve a charset.
constexpr Label kLabels[] = {
    {"unicode-1-1-utf-8", "UTF-8"},
    {"unicode11utf8", "UTF-8"},
    {"unicode20utf8", "UTF-8"},
    {"utf-8", "UTF-8"},
    {"utf8", "UTF-8"},
    {"x-unicode20utf8", "UTF-8"},
    {"866", "IBM866"},
    {"cp866", "IBM866"},
    {"csibm866", "IBM866"},
    {"ibm866", "IBM866"},
    {"csisolatin2", "ISO-8859-2"},
    {"iso-8859-2", "ISO-8859-2"},
    {"iso-ir-101", "ISO-8859-2"},
    {"iso8859-2", "ISO-8859-2"},
    {"iso88592", "ISO-8859-2"},
    {"iso_8859-2", "ISO-8859-2"},
    {"iso_8859-2:1987", "ISO-8859-2"},
    {"l2", "ISO-8859-2"},
    {"latin2", "ISO-8859-2"},
    {"csisolatin3", "ISO-8859-3"},
    {"iso-8859-3", "ISO-8859-3"},
    {"iso-ir-109", "ISO-8859-3"},
    {"iso8859-3", "ISO-8859-3"},
    {"iso88593", "ISO-8859-3"},
    {"iso_8859-3", "ISO-8859-3"},
    {"iso_8859-3:1988", "ISO-8859-3"},
    {"l3", "ISO-8859-3"},
    {"latin3", "ISO-8859-3"},
    {"csisolatin4", "ISO-8859-4"},
    {"iso-8859-4", "ISO-8859-4"},
    {"iso-ir-110", "ISO-8859-4"},
    {"iso8859-4", "ISO-8859-4"},
    {"iso88594", "ISO-8859-4"},
    {"iso_8859-4", "ISO-8859-4"},
    {"iso_8859-4:1988", "ISO-8859-4"},
    {"l4", "ISO-8859-4"},
    {"latin4", "ISO-8859-4"},
    {"csisolatincyrillic", "ISO-8859-5"},
    {"cyrillic", "ISO-8859-5"},
    {"iso-8859-5", "ISO-8859-5"},
    {"iso-ir-144", "ISO-8859-5"},
    {"iso8859-5", "ISO-8859-5"},
    {"iso88595", "ISO-8859-5"},
    {"iso_8859-5", "ISO-8859-5"},
    {"iso_8859-5:1988", "ISO-8859-5"},
    {"arabic", "ISO-8859-6"},
    {"asmo-708", "ISO-8859-6"},
    {"csiso88596e", "ISO-8859-6"},
    {"csiso88596i", "ISO-8859-6"},
    {"csisolatinarabic", "ISO-8859-6"},
    {"ecma-114", "ISO-8859-6"},
    {"iso-8859-6", "ISO-8859-6"},
    {"iso-8859-6-e", "ISO-8859-6"},
    {"iso-8859-6-i", "ISO-8859-6"},
    {"iso-ir-127", "ISO-8859-6"},
    {"iso8859-6", "ISO-8859-6"},
    {"iso88596", "ISO-8859-6"},
    {"iso_8859-6", "ISO-8859-6"},
    {"iso_8859-6:1987", "ISO-8859-6"},
    {"csisolatingreek", "ISO-8859-7"},
    {"ecma-118", "ISO-8859-7"},
    {"elot_928", "ISO-8859-7"},
    {"greek", "ISO-8859-7"},
    {"greek8", "ISO-8859-7"},
    {"iso-8859-7", "ISO-8859-7"},
    {"iso-ir-126", "ISO-8859-7"},
    {"iso8859-7", "ISO-8859-7"},
    {"iso88597", "ISO-8859-7"},
    {"iso_8859-7", "ISO-8859-7"},
    {"iso_8859-7:1987", "ISO-8859-7"},
    {"sun_eu_greek", "ISO-8859-7"},
    {"csiso88598e", "ISO-8859-8"},
    {"csisolatinhebrew", "ISO-8859-8"},
    {"hebrew", "ISO-8859-8"},
    {"iso-8859-8", "ISO-8859-8"},
    {"iso-8859-8-e", "ISO-8859-8"},
    {"iso-ir-138", "ISO-8859-8"},
    {"iso8859-8", "ISO-8859-8"},
    {"iso88598", "ISO-8859-8"},
    {"iso_8859-8", "ISO-8859-8"},
    {"iso_8859-8:1988", "ISO-8859-8"},
    {"visual", "ISO-8859-8"},
    {"csiso88598i", "ISO-8859-8-I"},
    {"iso-8859-8-i", "ISO-8859-8-I"},
    {"logical", "ISO-8859-8-I"},
    {"csisolatin6", "ISO-8859-10"},
    {"iso-8859-10", "ISO-8859-10"},
    {"iso-ir-157", "ISO-8859-10"},
    {"iso8859-10", "ISO-8859-10"},
    {"iso885910", "ISO-8859-10"},
    {"l6", "ISO-8859-10"},
    {"latin6", "ISO-8859-10"},
    {"iso-8859-13", "ISO-8859-13"},
    {"iso8859-13", "ISO-8859-13"},
    {"iso885913", "ISO-8859-13"},
    {"iso-8859-14", "ISO-8859-14"},
    {"iso8859-14", "ISO-8859-14"},
    {"iso885914", "ISO-8859-14"},
    {"csisolatin9", "ISO-8859-15"},
    {"iso-8859-15", "ISO-8859-15"},
    {"iso8859-15", "ISO-8859-15"},
    {"iso885915", "ISO-8859-15"},
    {"iso_8859-15", "ISO-8859-15"},
    {"l9", "ISO-8859-15"},
    {"iso-8859-16", "ISO-8859-16"},
    {"cskoi8r", "KOI8-R"},
    {"koi", "KOI8-R"},
    {"koi8", "KOI8-R"},
    {"koi8-r", "KOI8-R"},
    {"koi8_r", "KOI8-R"},
    {"koi8-ru", "KOI8-U"},
    {"koi8-u", "KOI8-U"},
    {"csmacintosh", "macintosh"},
    {"mac", "macintosh"},
    {"macintosh", "macintosh"},
    {"x-mac-roman", "macintosh"},
    {"dos-874", "windows-874"},
    {"iso-8859-11", "windows-874"},
    {"iso8859-11", "windows-874"},
    {"iso885911", "windows-874"},
    {"tis-620", "windows-874"},
    {"windows-874", "windows-874"},
    {"cp1250", "windows-1250"},
    {"windows-1250", "windows-1250"},
    {"x-cp1250", "windows-1250"},
    {"cp1251", "windows-1251"},
    {"windows-1251", "windows-1251"},
    {"x-cp1251", "windows-1251"},
    {"ansi_x3.4-1968", "windows-1252"},
    {"ascii", "windows-1252"},
    {"cp1252", "windows-1252"},
    {"cp819", "windows-1252"},
    {"csisolatin1", "windows-1252"},
    {"ibm819", "windows-1252"},
    {"iso-8859-1", "windows-1252"},
    {"iso-ir-100", "windows-1252"},
    {"iso8859-1", "windows-1252"},
    {"iso88591", "windows-1252"},
    {"iso_8859-1", "windows-1252"},
    {"iso_8859-1:1987", "windows-1252"},
    {"l1", "windows-1252"},
    {"latin1", "windows-1252"},
    {"us-ascii", "windows-1252"},
    {"windows-1252", "windows-1252"},
    {"x-cp1252", "windows-1252"},
    {"cp1253", "windows-1253"},
    {"windows-1253", "windows-1253"},
    {"x-cp1253", "windows-1253"},
    {"cp1254", "windows-1254"},
    {"csisolatin5", "windows-1254"},
    {"iso-8859-9", "windows-1254"},
    {"iso-ir-148", "windows-1254"},
    {"iso8859-9", "windows-1254"},
    {"iso88599", "windows-1254"},
    {"iso_8859-9", "windows-1254"},
    {"iso_8859-9:1989", "windows-1254"},
    {"l5", "windows-1254"},
    {"latin5", "windows-1254"},
    {"windows-1254", "windows-1254"},
    {"x-cp1254", "windows-1254"},
    {"cp1255", "windows-1255"},
    {"windows-1255", "windows-1255"},
    {"x-cp1255", "windows-1255"},
    {"cp1256", "windows-1256"},
    {"windows-1256", "windows-1256"},
    {"x-cp1256", "windows-1256"},
    {"cp1257", "windows-1257"},
    {"windows-1257", "windows-1257"},
    {"x-cp1257", "windows-1257"},
    {"cp1258", "windows-1258"},
    {"windows-1258", "windows-1258"},
    {"x-cp1258", "windows-1258"},
    {"x-mac-cyrillic", "x-mac-cyrillic"},
    {"x-mac-ukrainian", "x-mac-cyrillic"},
    {"chinese", "GBK"},
    {"csgb2312", "GBK"},
    {"csiso58gb231280", "GBK"},
    {"gb2312", "GBK"},
    {"gb_2312", "GBK"},
    {"gb_2312-80", "GBK"},
    {"gbk", "GBK"},
    {"iso-ir-58", "GBK"},
    {"x-gbk", "GBK"},
    {"gb18030", "gb18030"},
    {"big5", "Big5"},
    {"big5-hkscs", "Big5"},
    {"cn-big5", "Big5"},
    {"csbig5", "Big5"},
    {"x-x-big5", "Big5"},
    {"cseucpkdfmtjapanese", "EUC-JP"},
    {"euc-jp", "EUC-JP"},
    {"x-euc-jp", "EUC-JP"},
    {"csiso2022jp", "ISO-2022-JP"},
    {"iso-2022-jp", "ISO-2022-JP"},
    {"csshiftjis", "Shift_JIS"},
    {"ms932", "Shift_JIS"},
    {"ms_kanji", "Shift_JIS"},
    {"shift-jis", "Shift_JIS"},
    {"shift_jis", "Shift_JIS"},
    {"sjis", "Shift_JIS"},
    {"windows-31j", "Shift_JIS"},
    {"x-sjis", "Shift_JIS"},
    {"cseuckr", "EUC-KR"},
    {"csksc56011987", "EUC-KR"},
    {"euc-kr", "EUC-KR"},
    {"iso-ir-149", "EUC-KR"},
    {"korean", "EUC-KR"},
    {"ks_c_5601-1987", "EUC-KR"},
    {"ks_c_5601-1989", "EUC-KR"},
    {"ksc5601", "EUC-KR"},
    {"ksc_5601", "EUC-KR"},
    {"windows-949", "EUC-KR"},
    {"csiso2022kr", "replacement"},
    {"hz-gb-2312", "replacement"},
    {"iso-2022-cn", "replacement"},
    {"iso-2022-cn-ext", "replacement"},
    {"iso-2022-kr", "replacement"},
    {"replacement", "replacement"},
    {"unicodefffe", "UTF-16BE"},
    {"utf-16be", "UTF-16BE"},
    {"csunicode", "UTF-16LE"},
    {"iso-10646-ucs-2", "UTF-16LE"},
    {"ucs-2", "UTF-16LE"},
    {"unicode", "UTF-16LE"},
    {"unicodefeff", "UTF-16LE"},
    {"utf-16", "UTF-16LE"},
    {"utf-16le", "UTF-16LE"},
    {"x-user-defined", "x-user-defined"},
};

// The pointer leads into a constant table and stays valid for the whole run. Null means an unknown
// name.
const Encoding* findEncoding(std::string_view name) {
  for (const auto& e : kEncodings) {
    if (e.name == name) {
      return &e;
    }
  }
  return nullptr;
}

// Writes one to four bytes, with six payload bits in each continuation byte. U+20AC takes the
// three-byte branch: the top bits 2 give E2, the middle bits 02 give 82 and the low bits 2C give
// AC. Nothing here refuses a surrogate or a value above U+10FFFF, so that is up to the callers.
void appendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// UTF-8 with the browser's error rule: each maximal ill-formed subpart
// becomes one U+FFFD, and the byte that broke a sequence starts anew.
std::string decodeUtf8(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  // cp collects payload bits, needed is the number of continuation bytes the lead byte calls for
  // and seen is how many have come. needed == 0 means the loop stands between characters.
  char32_t cp = 0;
  int needed = 0;
  int seen = 0;
  // The range allowed for the next continuation byte. Some lead bytes narrow it for the second
  // byte only, so it goes back to 80..BF right after that byte.
  unsigned lower = 0x80;
  unsigned upper = 0xBF;
  for (std::size_t i = 0; i < in.size(); ++i) {
    const auto b = static_cast<unsigned char>(in[i]);
    if (needed == 0) {
      if (b < 0x80) {
        out.push_back(static_cast<char>(b));
      } else if (b >= 0xC2 && b <= 0xDF) {
        // Two-byte leads start at C2, because C0 and C1 could only begin overlong forms of ASCII.
        needed = 1;
        cp = b & 0x1F;
      } else if (b >= 0xE0 && b <= 0xEF) {
        if (b == 0xE0) {
          // A second byte below A0 would make an overlong form of a value under U+0800.
          lower = 0xA0;
        }
        if (b == 0xED) {
          // ED followed by A0 or more would encode a surrogate, U+D800 to U+DFFF.
          upper = 0x9F;
        }
        needed = 2;
        cp = b & 0x0F;
      } else if (b >= 0xF0 && b <= 0xF4) {
        if (b == 0xF0) {
          // A second byte below 90 would make an overlong form of a value under U+10000.
          lower = 0x90;
        }
        if (b == 0xF4) {
          // F4 followed by 90 or more would go past U+10FFFF.
          upper = 0x8F;
        }
        needed = 3;
        cp = b & 0x07;
      } else {
        // A continuation byte with no lead before it, or a byte that can begin nothing: C0, C1 and
        // F5 to FF.
        appendUtf8(out, kReplacement);
      }
      continue;
    }
    // For E2 82 41, E2 sets needed to 2 and 82 is accepted, but 41 is out of range. One U+FFFD
    // then stands for E2 82, and 41 is read again as the letter A.
    if (b < lower || b > upper) {
      cp = 0;
      needed = seen = 0;
      lower = 0x80;
      upper = 0xBF;
      appendUtf8(out, kReplacement);
      // A lead byte came earlier, so i is at least 1 and cannot wrap. needed is 0 by now, so the
      // second reading takes the branch above and the loop moves on.
      --i;  // this byte may begin the next sequence
      continue;
    }
    lower = 0x80;
    upper = 0xBF;
    // For C3 A9, cp starts as 3; shifted by six it is C0, and with 29 from the second byte it
    // becomes E9.
    cp = (cp << 6) | (b & 0x3F);
    if (++seen == needed) {
      appendUtf8(out, cp);
      cp = 0;
      needed = seen = 0;
    }
  }
  // The input ended inside a sequence; one U+FFFD covers all the bytes read of it.
  if (needed != 0) {
    appendUtf8(out, kReplacement);
  }
  return out;
}

// Reads two bytes at a time and holds a lead surrogate back until the next unit shows whether it
// has a partner. A lead or trail surrogate on its own becomes U+FFFD.
std::string decodeUtf16(std::string_view in, bool littleEndian) {
  std::string out;
  out.reserve(in.size());
  std::optional<char32_t> leadSurrogate;
  std::size_t i = 0;
  // Stops before an odd last byte, which leaves i below in.size() for the check after the loop.
  for (; i + 1 < in.size(); i += 2) {
    const auto b0 = static_cast<unsigned char>(in[i]);
    const auto b1 = static_cast<unsigned char>(in[i + 1]);
    const char32_t unit = littleEndian ? static_cast<char32_t>((b1 << 8) | b0)
                                       : static_cast<char32_t>((b0 << 8) | b1);
    if (leadSurrogate) {
      const char32_t lead = *leadSurrogate;
      leadSurrogate.reset();
      if (unit >= 0xDC00 && unit <= 0xDFFF) {
        // D83D followed by DE00 gives 0x10000 + (0x3D << 10) + 0x200, which is U+1F600.
        appendUtf8(out, 0x10000 + ((lead - 0xD800) << 10) + (unit - 0xDC00));
        continue;
      }
      appendUtf8(out, kReplacement);  // the unit itself is handled below
    }
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      leadSurrogate = unit;
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      appendUtf8(out, kReplacement);
    } else {
      appendUtf8(out, unit);
    }
  }
  // A pending lead surrogate and an odd last byte together still give a single U+FFFD.
  if (leadSurrogate || i < in.size()) {
    appendUtf8(out, kReplacement);
  }
  return out;
}

// glibc's iconv_t is a void pointer, so a unique_ptr can own the handle and close it on every way
// out of convertLossy.
struct IconvCloser {
  void operator()(void* cd) const { iconv_close(static_cast<iconv_t>(cd)); }
};
using Converter = std::unique_ptr<void, IconvCloser>;

Converter openConverter(const char* from) {
  iconv_t cd = iconv_open("UTF-8", from);
  // iconv reports failure with the handle (iconv_t)-1.
  static const auto kFailed = reinterpret_cast<iconv_t>(-1);  // NOLINT(performance-no-int-to-ptr)
  if (cd == kFailed) {
    // Null in place of the failure value keeps the deleter from closing a handle that was never
    // opened.
    return nullptr;
  }
  return Converter(cd);
}

// Converts through iconv; each byte it rejects becomes U+FFFD (after the
// few single bytes browsers give a meaning that glibc does not), and a
// sequence cut short at the end becomes one U+FFFD.
std::string convertLossy(std::string_view in, const Encoding& enc) {
  Converter conv = openConverter(enc.converterName);
  if (!conv) {
    return decodeUtf8(in);  // converter missing from this system
  }
  auto* cd = static_cast<iconv_t>(conv.get());
  std::string out;
  out.reserve(in.size() * 2);
  std::array<char, 4096> buffer{};
  // iconv's interface takes a non-const input pointer but does not write to it.
  auto* src = const_cast<char*>(in.data());  // NOLINT(cppcoreguidelines-pro-type-const-cast)
  std::size_t srcLeft = in.size();
  for (;;) {
    char* dst = buffer.data();
    std::size_t dstLeft = buffer.size();
    // iconv moves src and dst forward and lowers both counts, so the next pass resumes where this
    // one stopped. For an empty body the null source asks for a state reset and not for a
    // conversion.
    const std::size_t rc = iconv(cd, srcLeft > 0 ? &src : nullptr, &srcLeft, &dst, &dstLeft);
    // Appended before rc is examined, because iconv may have written good output ahead of the byte
    // it stopped at.
    out.append(buffer.data(), buffer.size() - dstLeft);
    if (rc != static_cast<std::size_t>(-1)) {
      if (srcLeft == 0) {
        // Flush whatever a stateful converter still holds.
        dst = buffer.data();
        dstLeft = buffer.size();
        iconv(cd, nullptr, nullptr, &dst, &dstLeft);
        out.append(buffer.data(), buffer.size() - dstLeft);
        break;
      }
      continue;
    }
    if (errno == E2BIG) {
      // The buffer was full. Its content is already in out, so the next pass starts with an empty
      // one.
      continue;
    }
    // The input ends inside a character. All of it was handed over at once, so no further bytes
    // can complete it.
    if (errno == EINVAL) {
      appendUtf8(out, kReplacement);
      break;
    }
    // Here iconv has rejected the sequence that starts at src. One byte is replaced and skipped,
    // and conversion starts again at the byte after it, which may well be valid.
    const auto b = static_cast<unsigned char>(*src);
    if (b == 0x80 && enc.name == "Shift_JIS") {
      appendUtf8(out, 0x80);
    } else if (b == 0x80 && (enc.name == "GBK" || enc.name == "gb18030")) {
      // The euro sign, for a byte 80 that iconv rejected.
      appendUtf8(out, 0x20AC);
    } else {
      appendUtf8(out, kReplacement);
    }
    ++src;
    --srcLeft;
    if (srcLeft == 0) {
      break;
    }
  }
  return out;
}

// Null when no table bears the name. decodeSingleByte then turns each high byte into U+FFFD, while
// ASCII still comes through.
const SingleByteTable* singleByteTableFor(const Encoding& enc) {
  for (const auto& t : singleByteTables()) {
    if (t.name == enc.name) {
      return &t;
    }
  }
  return nullptr;
}

std::string decodeSingleByte(std::string_view in, const Encoding& enc) {
  const SingleByteTable* table = singleByteTableFor(enc);
  std::string out;
  out.reserve(in.size() + in.size() / 2);
  for (char c : in) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x80) {
      out.push_back(c);
    } else {
      // high covers 80..FF with 128 entries, so the offset runs from 0 to 127; E9 reads entry 105.
      appendUtf8(out, table != nullptr ? table->high.at(b - 0x80) : kReplacement);
    }
  }
  return out;
}

std::string decodeUserDefined(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  for (char c : in) {
    const auto b = static_cast<unsigned char>(c);
    // Byte 80 becomes U+F780 and FF becomes U+F7FF, so the low eight bits of the code point are
    // still the original byte.
    appendUtf8(out, b < 0x80 ? b : 0xF780 + (b - 0x80));
  }
  return out;
}

// Wider than trimOws, which strips only spaces and tabs.
bool isAsciiWhitespace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

}  // namespace

// " Latin1 " is trimmed and lowered to latin1 and gives windows-1252. The match is exact, so an
// unknown or empty label gives nullopt. The returned view points at a literal in kLabels and stays
// valid after label is gone.
std::optional<std::string_view> encodingForLabel(std::string_view label) {
  while (!label.empty() && isAsciiWhitespace(label.front())) {
    label.remove_prefix(1);
  }
  while (!label.empty() && isAsciiWhitespace(label.back())) {
    label.remove_suffix(1);
  }
  const std::string lowered = lowerAscii(label);
  // Built on the first call; C++ guards the initialisation of a local static against concurrent
  // callers, and the map is only read afterwards. Its keys are views of the literals in kLabels,
  // so no text is copied.
  static const std::unordered_map<std::string_view, std::string_view> kByLabel = [] {
    std::unordered_map<std::string_view, std::string_view> m;
    for (const auto& l : kLabels) {
      m.emplace(l.label, l.encoding);
    }
    return m;
  }();
  auto it = kByLabel.find(lowered);
  if (it == kByLabel.end()) {
    return std::nullopt;
  }
  return it->second;
}

// Reads type/subtype and then the parameters, strictly: one malformed piece gives nullopt for the
// whole value, even after a good charset. For text/html; charset="utf-8" the loop reads the name
// charset and the quoted value, and returns utf-8 without the quotes.
std::optional<std::string> charsetOfContentType(std::string_view value) {
  for (char c : value) {
    const auto b = static_cast<unsigned char>(c);
    // Tab and 32 to 126 pass; any other byte, such as one of a UTF-8 sequence beyond ASCII, voids
    // the whole value.
    if (b != '\t' && (b < 32 || b > 126)) {
      return std::nullopt;
    }
  }
  std::size_t i = 0;
  const auto skipOws = [&] {
    while (i < value.size() && (value[i] == ' ' || value[i] == '\t')) {
      ++i;
    }
  };
  // Takes the longest run of token characters at i; an empty result means there was none. Like
  // skipOws it moves the shared index i, so the order of the calls below is the grammar itself.
  const auto token = [&]() -> std::string_view {
    const std::size_t start = i;
    while (i < value.size() && isTokenChar(value[i])) {
      ++i;
    }
    return value.substr(start, i - start);
  };
  skipOws();
  // token() has to be evaluated first, as it moves i to the place where the slash is expected.
  if (token().empty() || i >= value.size() || value[i] != '/') {
    return std::nullopt;
  }
  ++i;
  if (token().empty()) {
    return std::nullopt;
  }
  std::optional<std::string> charset;
  for (;;) {
    skipOws();
    if (i >= value.size()) {
      break;
    }
    if (value[i] != ';') {
      return std::nullopt;
    }
    ++i;
    skipOws();
    if (i >= value.size() || value[i] == ';') {
      // Accepts text/html; and text/html;;charset=x. In the second, i stays on the second
      // semicolon, which the next pass consumes.
      continue;  // empty parameter
    }
    const std::string_view name = token();
    // No space may stand around the equals sign: in "charset =x" the name ends at the space and
    // the value is refused, and in "charset= x" the token after the sign is empty.
    if (name.empty() || i >= value.size() || value[i] != '=') {
      return std::nullopt;
    }
    ++i;
    std::string paramValue;
    if (i < value.size() && value[i] == '"') {
      ++i;
      bool closed = false;
      while (i < value.size()) {
        const char c = value[i++];
        if (c == '"') {
          closed = true;
          break;
        }
        // A backslash makes the next character literal, so an escaped quote does not close the
        // string. At the very end it has nothing to escape and the value is refused.
        if (c == '\\') {
          if (i >= value.size()) {
            return std::nullopt;
          }
          paramValue.push_back(value[i++]);
        } else {
          paramValue.push_back(c);
        }
      }
      if (!closed) {
        return std::nullopt;
      }
    } else {
      paramValue = token();
      // An unquoted value cannot be empty, but a quoted one can; charset="" gives an empty label,
      // for which the table has no entry.
      if (paramValue.empty()) {
        return std::nullopt;
      }
    }
    // The first charset wins: charset=a; charset=b gives a, though the second must still be well
    // formed.
    if (lowerAscii(name) == "charset" && !charset) {
      charset = std::move(paramValue);
    }
  }
  return charset;
}

// A byte order mark is tested first and left out of the output, so a body declared as windows-1252
// that starts with FF FE is read as UTF-16LE. encoding has to be a canonical name as
// encodingForLabel gives it; a mere label such as latin1 is not found and falls back to UTF-8.
std::string decodeText(std::string_view bytes, std::string_view encoding) {
  // substr stops at the end of bytes, so a body shorter than the mark just compares unequal.
  const auto starts = [&](std::string_view bom) { return bytes.substr(0, bom.size()) == bom; };
  if (starts("\xEF\xBB\xBF")) {
    return decodeUtf8(bytes.substr(3));
  }
  if (starts("\xFF\xFE")) {
    return decodeUtf16(bytes.substr(2), true);
  }
  if (starts("\xFE\xFF")) {
    return decodeUtf16(bytes.substr(2), false);
  }
  const Encoding* enc = findEncoding(encoding);
  if (enc == nullptr) {
    return decodeUtf8(bytes);
  }
  switch (enc->kind) {
    case Kind::Utf8:
      return decodeUtf8(bytes);
    case Kind::Utf16Le:
      return decodeUtf16(bytes, true);
    case Kind::Utf16Be:
      return decodeUtf16(bytes, false);
    case Kind::SingleByte:
      return decodeSingleByte(bytes, *enc);
    case Kind::MultiByte:
      return convertLossy(bytes, *enc);
    case Kind::Replacement:
      // The content is dropped whatever its length, and an empty body stays empty.
      return bytes.empty() ? std::string() : std::string("\xEF\xBF\xBD");
    case Kind::UserDefined:
      return decodeUserDefined(bytes);
  }
  // Each Kind has returned above; this gives the function a result for a value outside the enum.
  return decodeUtf8(bytes);
}

// UTF-8 stays in place when there is no header, when it does not parse or names no charset, and
// when the label is unknown. For text/html; charset=ISO-8859-1 the label resolves to windows-1252,
// and without a byte order mark the body goes to decodeSingleByte.
std::string decodeBody(std::string_view bytes, const std::optional<std::string>& contentType) {
  std::string_view encoding = "UTF-8";
  if (contentType) {
    if (auto label = charsetOfContentType(*contentType)) {
      if (auto enc = encodingForLabel(*label)) {
        encoding = *enc;
      }
    }
  }
  return decodeText(bytes, encoding);
}

}  // namespace ardelle::http
