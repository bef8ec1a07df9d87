// Files of the session (lesson-book attachments, the report card) downloaded
// from pronote-sim on loopback through the session's own transport and
// written to a real folder: bytes kept as sent, other hosts refused before
// anything is sent, Pronote's refusal pages never saved as the file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "core/data/data_service.hpp"
#include "core/pronote/errors.hpp"
#include "sim/school.hpp"
#include "tests/integration/signed_in_sim.hpp"

namespace ardelle::data {
namespace {

namespace fs = std::filesystem;

std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::string iso(const pronote_sim::Day& d) {
  const std::string t = d.text();  // dd/mm/yyyy
  return t.substr(6, 4) + "-" + t.substr(3, 2) + "-" + t.substr(0, 2);
}

// A signed-in session of its own per test, and a fresh folder.
class FileDownloadAgainstSim : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() /
          ("ardelle-download-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
           "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  // The link of the first lesson-book attachment of this week or the last.
  std::string attachmentUrl() {
    const pronote_sim::Day today = pronote_sim::Day::today();
    const pronote_sim::Day monday = today.plus(-today.weekday() - 7);
    const Json lessons = service.fetchResources(iso(monday), iso(monday.plus(11)));
    for (const auto& r : lessons) {
      if (!r.value("hasResource", false)) {
        continue;
      }
      const Json resource = service.fetchResourceById(r["id"]);
      for (const auto& c : resource["contents"]) {
        for (const auto& f : c["files"]) {
          return f["url"];
        }
      }
    }
    ADD_FAILURE() << "no attachment in the lesson book: " << lessons.dump(1);
    return "";
  }
  std::size_t filesIn(const fs::path& folder) const {
    return static_cast<std::size_t>(
        std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
  }

  testing::SignedInSim signedIn;
  pronote_sim::Server* sim = signedIn.sim.get();
  pronote::SessionRegistry& registry = *signedIn.registry;
  DataService service{registry};
  fs::path dir;
};

TEST_F(FileDownloadAgainstSim, AttachmentAndReportCardSavedAsSent) {
  const fs::path sheet = dir / "fiche.txt";
  service.downloadFile(attachmentUrl(), sheet);
  EXPECT_TRUE(readFile(sheet).starts_with("Fiche de travail")) << readFile(sheet);
  EXPECT_EQ(fs::status(sheet).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);

  const Json students = service.fetchStudents("4A", std::nullopt);
  const Json card = service.fetchBulletin(students[0]["name"], "4A", "Trimestre 1");
  const fs::path pdf = dir / "bulletin.pdf";
  service.downloadFile(card["url"], pdf);
  const std::string bytes = readFile(pdf);
  EXPECT_TRUE(bytes.starts_with("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n")) << bytes.substr(0, 20);
  EXPECT_TRUE(bytes.ends_with("%%EOF\n"));
  EXPECT_EQ(filesIn(dir), 2U);  // no temporary file left behind
}

TEST_F(FileDownloadAgainstSim, OtherHostsAreRefusedBeforeAnythingIsSent) {
  const std::string url = attachmentUrl();
  const std::string port = std::to_string(sim->port());
  const std::string path = url.substr(url.find("/pronote/"));
  sim->clearRequests();
  for (const std::string& other :
       {"http://localhost:" + port + path,  // the same server under another name
        "https://127.0.0.1:" + port + path, "http://127.0.0.1:1" + path,
        "https://pronote.example" + path, std::string("fichier.pdf"), std::string("")}) {
    EXPECT_THROW(service.downloadFile(other, dir / "x"), DataError) << other;
    EXPECT_THROW(service.checkFileAddress(other), DataError) << other;
  }
  EXPECT_TRUE(sim->requests().empty());
  EXPECT_EQ(filesIn(dir), 0U);
  EXPECT_NO_THROW(service.checkFileAddress(url));
}

TEST_F(FileDownloadAgainstSim, RefusalsLeaveTheExistingFileAlone) {
  const std::string url = attachmentUrl();
  const fs::path kept = dir / "fiche.txt";
  std::ofstream(kept) << "version du professeur";

  // A link the instance does not know: its "page not found" answer.
  const std::string unknown =
      sim->baseUrl() + "FichiersExternes/00ff/x.txt?Session=" + url.substr(url.rfind('=') + 1);
  EXPECT_THROW(service.downloadFile(unknown, kept), pronote::PageUnavailableError);
  // Expired session: Pronote answers its expiry page with success.
  sim->expireSessions();
  EXPECT_THROW(service.downloadFile(url, kept), pronote::SessionExpiredError);
  EXPECT_EQ(readFile(kept), "version du professeur");
  EXPECT_EQ(filesIn(dir), 1U);

  // Nobody signed in: nothing to download with.
  registry.clearSessions();
  EXPECT_THROW(service.downloadFile(url, kept), NoActiveSessionError);
}

}  // namespace
}  // namespace ardelle::data
