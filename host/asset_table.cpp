/*
 * Looks up bundled files by exact path, with fallbacks for page routes, and unpacks them on
 * demand. Lookup returns pointers into the caller's asset array, which must outlive them.
 */
#include "host/asset_table.hpp"

#include <brotli/decode.h>

namespace ardelle::host {

const Asset* AssetTable::find(std::string_view path) const {
  for (const auto& a : assets_) {
    if (a.path == path) {
      return &a;
    }
  }
  return nullptr;
}

const Asset* AssetTable::resolve(std::string_view path) const {
  std::string p(path.empty() ? "/" : path);
  if (p.front() != '/') {
    p.insert(p.begin(), '/');
  }
  if (const Asset* a = find(p)) {
    return a;
  }
  if (p.back() != '/') {
    if (const Asset* a = find(p + ".html")) {
      return a;
    }
    if (const Asset* a = find(p + "/index.html")) {
      return a;
    }
  } else if (const Asset* a = find(p + "index.html")) {
    return a;
  }
  return find("/index.html");
}

std::string decompress(const Asset& asset) {
  std::string out(asset.originalSize, '\0');
  std::size_t decoded = out.size();
  // `decoded` goes in as the buffer's capacity and comes back as the bytes written. Content longer
  // than recorded fails in the decoder; shorter content decodes but is caught by the size
  // comparison.
  const auto result = BrotliDecoderDecompress(asset.size, asset.data, &decoded,
                                              reinterpret_cast<std::uint8_t*>(out.data()));
  if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded != asset.originalSize) {
    throw std::runtime_error("bundled file " + std::string(asset.path) + " is damaged");
  }
  return out;
}

}  // namespace ardelle::host
