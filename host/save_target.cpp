/*
 * Turns an untrusted name into a single usable file name, and builds the path used when no dialog
 * can be shown.
 */
#include "host/save_target.hpp"

#include <stdexcept>

#include "core/common/text.hpp"

namespace ardelle::host {
namespace {

constexpr std::size_t kMaxNameBytes = 255;  // what Linux file systems allow

// The length of the longest prefix of `s` that fits `limit` bytes without
// cutting a UTF-8 sequence.
std::size_t fittingPrefix(std::string_view s, std::size_t limit) {
  if (s.size() <= limit) {
    return s.size();
  }
  std::size_t n = limit;
  // s[n] is the first byte left out; if it is a continuation byte, the cut would split a
  // character. For "aé" and limit 2, s[2] is one, so n drops to 1.
  while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0U) == 0x80U) {
    --n;
  }
  return n;
}

}  // namespace

std::string plainFileName(std::string_view name) {
  // Backslashes count as separators too, so a Windows path also shrinks to its last part.
  const auto slash = name.find_last_of("/\\");
  if (slash != std::string_view::npos) {
    name.remove_prefix(slash + 1);
  }
  std::string out;
  for (char c : name) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20U || u == 0x7FU) {
      continue;
    }
    out += c;
  }
  out = std::string(text::trim(out));
  // Runs after control characters are gone, since those could otherwise shield a leading dot.
  const auto first = out.find_first_not_of(". ");
  out = first == std::string::npos ? std::string() : out.substr(first);
  if (!text::isValidUtf8(out) || out.empty()) {
    return "fichier";
  }
  if (out.size() > kMaxNameBytes) {
    // An ending of up to 16 bytes, dot included, is kept and the stem shortened to make room; a
    // longer one is cut like the rest.
    const auto dot = out.rfind('.');
    std::string ext =
        dot != std::string::npos && out.size() - dot <= 16 ? out.substr(dot) : std::string();
    const std::string_view stem(out.data(), out.size() - ext.size());
    out = std::string(stem.substr(0, fittingPrefix(stem, kMaxNameBytes - ext.size()))) + ext;
  }
  return out;
}

std::filesystem::path automationSavePath(const char* folder, const std::string& fileName) {
  if (folder == nullptr || *folder == '\0') {
    throw std::invalid_argument(
        "ARDELLE_TEST_SAVE_DIR is not set: under --automation no save dialog can be answered");
  }
  const std::filesystem::path dir(folder);
  if (!dir.is_absolute()) {
    throw std::invalid_argument("ARDELLE_TEST_SAVE_DIR must be an absolute folder");
  }
  // `fileName` must be plain: an absolute one would replace `dir` altogether.
  return dir / fileName;
}

}  // namespace ardelle::host
