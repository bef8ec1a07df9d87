// Feeds arbitrary bytes to the answer decoder in each switch combination: it
// must either decode or throw, never crash or hang.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

#include "core/pronote/channel.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace ardelle::pronote;
  const std::string body(reinterpret_cast<const char*>(data), size);
  for (int mode = 0; mode < 4; ++mode) {
    SessionInformation info;
    info.skipEncryption = (mode & 1) != 0;
    info.skipCompression = (mode & 2) != 0;
    for (std::uint8_t i = 0; i < 16; ++i) {
      info.aesIV[i] = i;
    }
    try {
      wire::decodeAnswerBody(info, protocolNames(ServerVersion{2024, 3, 9}), body);
    } catch (const std::exception&) {
      try {
        wire::rethrowAnswerFailure(body);
      } catch (const std::exception&) {
      }
    }
  }
  return 0;
}
