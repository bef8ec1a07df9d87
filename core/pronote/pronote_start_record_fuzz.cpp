// Feeds arbitrary pages to the session-page reader: version mark, start
// record and the session information built from it must decode or throw.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

#include "core/pronote/bootstrap.hpp"
#include "core/pronote/environment.hpp"

namespace {
class ZeroRandom final : public ardelle::pronote::RandomSource {
 public:
  void fill(std::span<std::uint8_t> out) override {
    for (auto& b : out) {
      b = 0;
    }
  }
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace ardelle::pronote;
  const std::string page(reinterpret_cast<const char*>(data), size);
  ZeroRandom random;
  try {
    sessionInformationFromHTML(page, "https://x.example/pronote", random);
  } catch (const std::exception&) {
  }
  try {
    parseStartRecord(page);
  } catch (const std::exception&) {
  }
  return 0;
}
