/*
 * Opens a file once, then writes each request as one flushed line under a lock, so lines from
 * concurrent callers never mix.
 */
#include "companion/request_record.hpp"

#include <stdexcept>

namespace ardelle::companion {

RequestRecord::RequestRecord(const std::filesystem::path& file)
    : out_(file, std::ios::app | std::ios::binary) {
  if (!out_) {
    throw std::runtime_error("cannot open the record file " + file.string());
  }
}

void RequestRecord::append(const std::string& path, const Json& body) {
  const Json line{{"path", path}, {"body", body}};
  const std::lock_guard lock(mutex_);
  // Invalid UTF-8 is replaced instead of making dump throw.
  out_ << line.dump(-1, ' ', false, Json::error_handler_t::replace) << '\n';
  out_.flush();
}

}  // namespace ardelle::companion
