#pragma once
// The scripted mode's record of what reached the companion: one JSON line per
// request, {"path": …, "body": …}, appended to a file a test reads back.
#include <filesystem>
#include <fstream>
#include <mutex>

#include "core/common/json.hpp"

namespace ardelle::companion {

class RequestRecord {
 public:
  // Throws std::runtime_error when the file cannot be opened for appending.
  explicit RequestRecord(const std::filesystem::path& file);
  void append(const std::string& path, const Json& body);

 private:
  std::mutex mutex_;
  std::ofstream out_;
};

}  // namespace ardelle::companion
