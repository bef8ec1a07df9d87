/*
 * Compresses and expands raw DEFLATE data with zlib. Compression reuses a thread's own stream,
 * which is reset before each input, while each expansion sets up and frees a stream of its own.
 * Both sides pass -15 as window bits: the minus sign means no header or checksum, so the two
 * values must change together.
 */
#include "core/crypto/compression.hpp"

#include <zlib.h>

#include <array>
#include <stdexcept>

namespace ardelle::crypto {
namespace {

// One compressor per thread, reset between requests: setting up a fresh one
// allocates and clears about 256 KiB, which cost more than compressing a
// typical request.
class Deflater {
 public:
  Deflater() {
    // The destructor doesn't run when a constructor throws, so deflateEnd is reached only for a
    // stream that was set up.
    if (deflateInit2(&z_, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
      throw std::runtime_error("deflate init");
    }
  }
  ~Deflater() { deflateEnd(&z_); }
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;
  Deflater(Deflater&&) = delete;
  Deflater& operator=(Deflater&&) = delete;

  std::string compress(std::string_view in) {
    if (deflateReset(&z_) != Z_OK) {
      throw std::runtime_error("deflate reset");
    }
    // deflateBound gives the worst-case size, which lets one Z_FINISH call take the whole input;
    // anything but Z_STREAM_END is therefore an error.
    std::string out(deflateBound(&z_, static_cast<uLong>(in.size())), '\0');
    z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z_.avail_in = static_cast<uInt>(in.size());
    z_.next_out = reinterpret_cast<Bytef*>(out.data());
    z_.avail_out = static_cast<uInt>(out.size());
    const int rc = deflate(&z_, Z_FINISH);
    if (rc != Z_STREAM_END) {
      throw std::runtime_error("deflate failed");
    }
    out.resize(z_.total_out);
    return out;
  }

 private:
  z_stream z_{};
};

}  // namespace

std::string deflateRaw(std::string_view in) {
  thread_local Deflater deflater;
  return deflater.compress(in);
}

std::string inflateRaw(std::string_view in, std::size_t maxOut) {
  z_stream z{};
  if (inflateInit2(&z, -15) != Z_OK) {
    throw std::runtime_error("inflate init");
  }
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = static_cast<uInt>(in.size());
  std::string out;
  std::array<char, 16384> buf{};
  int rc = Z_OK;
  while (rc != Z_STREAM_END) {
    z.next_out = reinterpret_cast<Bytef*>(buf.data());
    z.avail_out = static_cast<uInt>(buf.size());
    // Truncated input ends here too: once the input is used up, a call that makes no progress
    // returns Z_BUF_ERROR.
    rc = inflate(&z, Z_NO_FLUSH);
    if (rc != Z_OK && rc != Z_STREAM_END) {
      inflateEnd(&z);
      throw std::runtime_error(rc == Z_BUF_ERROR ? "inflate failed: truncated data"
                                                 : "inflate failed: damaged data");
    }
    const std::size_t produced = buf.size() - z.avail_out;
    // out.size() never exceeds maxOut, so the subtraction can't wrap. Output of exactly maxOut
    // bytes passes.
    if (produced > maxOut - out.size()) {
      inflateEnd(&z);
      throw std::runtime_error("inflate failed: the answer inflates to more than " +
                               std::to_string(maxOut / (std::size_t{1024} * 1024)) + " MB");
    }
    out.append(buf.data(), produced);
  }
  inflateEnd(&z);
  return out;
}

}  // namespace ardelle::crypto
