/*
 * Checks path resolution, decompression and MIME types against small tables built in memory. The
 * fixture compresses each content with the real Brotli encoder, so the lookup and decoding code
 * runs on genuine streams. The damage cases then alter a copied entry.
 */
#include "host/asset_table.hpp"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <deque>
#include <vector>

#include "host/mime_type.hpp"

namespace ardelle::host {
namespace {

// Builds a table the way the generator does, from (path, content) pairs.
class Fixture {
 public:
  Fixture(std::initializer_list<std::pair<std::string, std::string>> files) {
    for (const auto& [path, content] : files) {
      std::string packed(BrotliEncoderMaxCompressedSize(content.size()) + 64, '\0');
      // In: room in the buffer. Out: length of the stream, to which the buffer is then cut.
      std::size_t size = packed.size();
      BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, content.size(),
                            reinterpret_cast<const std::uint8_t*>(content.data()), &size,
                            reinterpret_cast<std::uint8_t*>(packed.data()));
      packed.resize(size);
      paths_.push_back(path);
      types_.push_back(mimeTypeForPath(path));
      data_.push_back(std::move(packed));
      // The entry only points at the strings just pushed. Growing a deque at its end leaves
      // existing elements in place, whereas a vector would move them and break the views of short
      // strings, whose characters sit inside the object.
      assets_.push_back({paths_.back(), types_.back(),
                         reinterpret_cast<const unsigned char*>(data_.back().data()),
                         data_.back().size(), content.size()});
    }
  }
  // The table is a view of `assets_`, so the fixture must outlive it.
  [[nodiscard]] AssetTable table() const { return AssetTable(assets_); }

 private:
  std::deque<std::string> paths_, types_, data_;  // stable addresses
  std::vector<Asset> assets_;
};

TEST(AssetTable, ResolvesRoutesInTheDocumentedOrder) {
  const Fixture f({{"/index.html", "entry"},
                   {"/about.html", "about"},
                   {"/guide/index.html", "guide"},
                   {"/assets/app-1.js", "js"},
                   {"/aide", "plain file"}});
  const AssetTable t = f.table();
  struct Case {
    const char* request;
    const char* served;
  };
  // "/guide" misses as itself and as "/guide.html", then matches "/guide/index.html". "/guide/"
  // ends in a slash, so only "index.html" is appended. Paths are compared as plain text, hence
  // "/../etc/passwd" is just another unknown route.
  for (const Case& c : std::vector<Case>{
           {"/assets/app-1.js", "/assets/app-1.js"},
           {"/about", "/about.html"},
           {"/guide", "/guide/index.html"},
           {"/guide/", "/guide/index.html"},
           {"/aide", "/aide"},  // the entry itself wins over the fallbacks
           {"/", "/index.html"},
           {"", "/index.html"},
           {"/apercu", "/index.html"},
           {"/api/attendance/pending", "/index.html"},
           {"/assets/missing.js", "/index.html"},
           {"/../etc/passwd", "/index.html"},
       }) {
    const Asset* a = t.resolve(c.request);
    ASSERT_NE(a, nullptr) << c.request;
    EXPECT_EQ(a->path, c.served) << c.request;
  }
  EXPECT_EQ(decompress(*t.resolve("/guide")), "guide");
}

// "/apercu" runs through each fallback, and the last one, "/index.html", is missing too.
TEST(AssetTable, WithoutEntryPageUnknownPathsResolveToNothing) {
  const Fixture f({{"/app.js", "x"}});
  EXPECT_EQ(f.table().resolve("/apercu"), nullptr);
}

TEST(AssetTable, DamagedEntryIsAnErrorNotGarbage) {
  const Fixture f({{"/index.html", std::string(1000, 'a')}});
  // A copy of the entry: changing its fields leaves the table alone, while its data still points
  // into the fixture.
  Asset a = *f.table().find("/index.html");
  // The stream holds 1000 bytes but the buffer gets 999, so the decoder runs out of room and
  // reports failure.
  a.originalSize = 999;  // recorded size disagrees with the stream
  EXPECT_THROW(decompress(a), std::runtime_error);
  const unsigned char junk[] = {0xff, 0x00, 0x13};
  a = {"/index.html", "text/html", junk, sizeof junk, 3};
  EXPECT_THROW(decompress(a), std::runtime_error);
}

// Besides the plain extensions, the cases pin that ".MJS" matches whatever its case, and that a
// dot in a directory name, as in "/dir.d/noext", is not taken for an extension. Missing and
// unknown extensions share the generic binary type.
TEST(MimeType, FromExtension) {
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"/index.html", "text/html; charset=utf-8"},
      {"/assets/index-DoQyw04U.js", "text/javascript; charset=utf-8"},
      {"/w.MJS", "text/javascript; charset=utf-8"},
      {"/a.css", "text/css; charset=utf-8"},
      {"/logo-ardelle.svg", "image/svg+xml"},
      {"/connexion-ent.png", "image/png"},
      {"/p.jpg", "image/jpeg"},
      {"/f.woff2", "font/woff2"},
      {"/f.woff", "font/woff"},
      {"/m.json", "application/json"},
      {"/x.wasm", "application/wasm"},
      {"/favicon.ico", "image/x-icon"},
      {"/robots.txt", "text/plain; charset=utf-8"},
      {"/noext", "application/octet-stream"},
      {"/dir.d/noext", "application/octet-stream"},
      {"/a.unknown", "application/octet-stream"},
  };
  for (const auto& [path, type] : cases) {
    EXPECT_EQ(mimeTypeForPath(path), type) << path;
  }
}

}  // namespace
}  // namespace ardelle::host
