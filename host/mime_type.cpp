/*
 * Picks a content type by looking up the lower-cased text after a path's last dot in a fixed
 * table, with application/octet-stream as the fallback.
 */
#include "host/mime_type.hpp"

#include <array>
#include <utility>

#include "core/common/text.hpp"

namespace ardelle::host {

std::string mimeTypeForPath(std::string_view path) {
  // The size must match the number of rows: a spare slot would be an empty pair, which a path
  // ending in a dot would match, giving an empty type.
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 24> kTypes = {{
      {"html", "text/html; charset=utf-8"},
      {"htm", "text/html; charset=utf-8"},
      {"js", "text/javascript; charset=utf-8"},
      {"mjs", "text/javascript; charset=utf-8"},
      {"css", "text/css; charset=utf-8"},
      {"json", "application/json"},
      {"map", "application/json"},
      {"webmanifest", "application/manifest+json"},
      {"txt", "text/plain; charset=utf-8"},
      {"svg", "image/svg+xml"},
      {"png", "image/png"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},
      {"webp", "image/webp"},
      {"ico", "image/x-icon"},
      {"woff2", "font/woff2"},
      {"woff", "font/woff"},
      {"ttf", "font/ttf"},
      {"otf", "font/otf"},
      {"wasm", "application/wasm"},
      {"mp3", "audio/mpeg"},
      {"wav", "audio/wav"},
      {"ogg", "audio/ogg"},
  }};
  const auto slash = path.rfind('/');
  const auto dot = path.rfind('.');
  // A dot before the last slash belongs to a folder name: "v1.2/readme" has no extension.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) {
    return "application/octet-stream";
  }
  // "app.min.JS" gives "js". Callers pass a bare path: "app.js?v=1" would give "js?v=1" and fall
  // through.
  const std::string ext = text::lowerAscii(path.substr(dot + 1));
  for (const auto& [e, type] : kTypes) {
    if (e == ext) {
      return std::string(type);
    }
  }
  return "application/octet-stream";
}

}  // namespace ardelle::host
