// The default school must stay exactly the one every test, the demonstration
// and the benchmarks were written against: same ids, names, dates and grades
// for a given day. Each case pins the digest of the whole built state and of
// the calendar sent at the channel opening; on a mismatch the state is written
// out so it can be compared with the one built by an earlier commit.
#include <gtest/gtest.h>

#include <fstream>

#include "sim/crypto.hpp"
#include "sim/school.hpp"

namespace pronote_sim {
namespace {

std::string digestOf(const School& school) {
  Json both = {{"state", school.snapshot()}, {"general", school.general("2024.3.9")}};
  return crypto::toHex(crypto::sha256(both.dump()));
}

TEST(SimSchool, DefaultSchoolIsTheRecordedOne) {
  struct Case {
    const char* what;
    Day today;
    Json fixture;
    const char* digest;
  };
  const Case cases[] = {
      {"first day of the year",
       {2025, 9, 1},
       Json::object(),
       "63e8682e70a9f34dcb474b2aeb2562bc44abaa98a949ec2be4c7716d14de6a5d"},
      {"autumn, first period under way",
       {2025, 11, 19},
       Json::object(),
       "cea18fada3bc82f3d3497c33b2756b7677e795580f7c08aefbaf0b833d20a8d1"},
      {"spring, two periods graded and some locked",
       {2026, 3, 4},
       Json::object(),
       "6e3356ff458ace97fcb6d9cacd68b588e22407c192f8f192cab79693866223c2"},
      {"year whose first Monday falls in August",
       {2024, 10, 10},
       Json::object(),
       "d6ebf79b49d32c13ba69c24639e85a3b953da60a2932abd5e5aaf90acd36fa56"},
      {"summer holidays before the new year",
       {2026, 8, 20},
       Json::object(),
       "8fec6baea54c66060f48559559d43c44af1b8662da097c97bc14d9f9c67a4f12"},
      {"fixture members replace generated ones",
       {2025, 11, 19},
       {{"establishment", "Collège Témoin"},
        {"weekChanges", Json::object()},
        {"colleagues", Json::array()},
        {"lessonBook", Json::object()},
        {"blocks", Json::array({{{"start", "08h00"}, {"end", "09h00"}}})}},
       "2f7036b26743bc6d619a39b001bcb4e99a3b8a9a7a237e68a3822b4d29a728d7"},
  };
  int n = 0;
  for (const Case& c : cases) {
    ++n;
    School school(c.fixture, c.today);
    std::string digest = digestOf(school);
    if (digest != c.digest) {
      std::string path = ::testing::TempDir() + "school-" + std::to_string(n) + ".json";
      std::ofstream(path) << school.snapshot().dump(1);
      ADD_FAILURE() << c.what << ": digest " << digest << ", state written to " << path;
    }
  }
}

}  // namespace
}  // namespace pronote_sim
