// Any file content loads (empty when it is not a map) and the next save writes
// a file that loads back to the same map, without losing the original content.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "core/common/json_parse.hpp"
#include "core/store/store.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace fs = std::filesystem;
  static const fs::path kDir =
      fs::temp_directory_path() / ("ardelle-store-fuzz-" + std::to_string(::getpid()));
  fs::remove_all(kDir);
  fs::create_directories(kDir);
  const fs::path file = kDir / "credentials.json";
  const std::string input(reinterpret_cast<const char*>(data), size);
  std::ofstream(file, std::ios::binary) << input;

  ardelle::Json expected;
  try {
    expected = ardelle::parseJsonLimited(input);
  } catch (const ardelle::JsonInputError&) {
    expected = nullptr;  // damaged: loads empty and is kept aside
  }
  const bool wasMap = expected.is_object();
  if (!wasMap) {
    expected = ardelle::Json::object();
  }
  expected["fuzz"] = "value";

  ardelle::store::Store store(file);
  store.set("fuzz", "value");
  store.save();
  ardelle::store::Store again(file);
  if (again.entries() != store.entries() || again.length() != expected.size()) {
    std::abort();
  }

  std::size_t kept = 0;
  for (const auto& e : fs::directory_iterator(kDir)) {
    if (e.path() == file) {
      continue;
    }
    std::ifstream in(e.path(), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    if (s.str() != input) {
      std::abort();  // a file kept aside holds exactly what was there
    }
    ++kept;
  }
  if (kept != (wasMap ? 0U : 1U)) {
    std::abort();
  }
  fs::remove_all(kDir);
  return 0;
}
