#pragma once
// The front end compiled into the program: request path -> Brotli-compressed
// bytes and MIME type. The table itself is generated at build time from the
// front end's build output (see host/tools/asset_table_gen.cpp).
#include <cstddef>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

namespace ardelle::host {

struct Asset {
  std::string_view path;  // "/index.html", "/assets/index-3f2a.js"
  std::string_view mimeType;
  const unsigned char* data;  // Brotli stream
  std::size_t size;
  std::size_t originalSize;
};

class AssetTable {
 public:
  explicit AssetTable(std::span<const Asset> assets) : assets_(assets) {}

  // The table compiled into this program.
  static const AssetTable& builtIn();

  [[nodiscard]] const Asset* find(std::string_view path) const;

  // What a request for `path` is answered with: the entry itself, else
  // path + ".html", else path + "/index.html", else the entry page, so every
  // route of the front end loads the entry page. Null only when the table has
  // no entry page at all.
  [[nodiscard]] const Asset* resolve(std::string_view path) const;

  [[nodiscard]] std::size_t size() const { return assets_.size(); }

 private:
  std::span<const Asset> assets_;
};

// Decompressed content of an entry; throws std::runtime_error when the stream
// is damaged or does not have the recorded size.
std::string decompress(const Asset& asset);

}  // namespace ardelle::host
