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
#include <vector>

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
    dir_ =
        fs::temp_directory_path() /
        ("ardelle-download-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
         "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  // The link of the first lesson-book attachment of this week or the last.
  std::string attachmentUrl() {
    const pronote_sim::Day today = pronote_sim::Day::today();
    const pronote_sim::Day monday = today.plus(-today.weekday() - 7);
    const Json lessons = service_.fetchResources(iso(monday), iso(monday.plus(11)));
    for (const auto& r : lessons) {
      if (!r.value("hasResource", false)) {
        continue;
      }
      const Json resource = service_.fetchResourceById(r["id"]);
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

  testing::SignedInSim signedIn_;
  pronote_sim::Server* sim_ = signedIn_.sim.get();
  pronote::SessionRegistry& registry_ = *signedIn_.registry;
  DataService service_{registry_};
  fs::path dir_;
};

TEST_F(FileDownloadAgainstSim, AttachmentAndReportCardSavedAsSent) {
  const fs::path sheet = dir_ / "fiche.txt";
  service_.downloadFile(attachmentUrl(), sheet);
  EXPECT_TRUE(readFile(sheet).starts_with("Fiche de travail")) << readFile(sheet);
  EXPECT_EQ(fs::status(sheet).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);

  const Json students = service_.fetchStudents("4A", std::nullopt);
  const Json card = service_.fetchBulletin(students[0]["name"], "4A", "Trimestre 1");
  const fs::path pdf = dir_ / "bulletin.pdf";
  service_.downloadFile(card["url"], pdf);
  const std::string bytes = readFile(pdf);
  EXPECT_TRUE(bytes.starts_with("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n")) << bytes.substr(0, 20);
  EXPECT_TRUE(bytes.ends_with("%%EOF\n"));
  EXPECT_EQ(filesIn(dir_), 2U);  // no temporary file left behind
}

TEST_F(FileDownloadAgainstSim, LessonBookEditorAttachmentsCarryALinkThatDownloads) {
  const pronote_sim::Day today = pronote_sim::Day::today();
  const pronote_sim::Day monday = today.plus(-today.weekday() - 7);
  const Json lessons = service_.fetchResources(iso(monday), iso(monday.plus(11)));
  for (const auto& lesson : lessons) {
    const Json page = service_.cahierLoad(lesson["courseId"], lesson["weekNumber"]);
    for (const auto& entry : page["entries"]) {
      for (const auto& content : entry["contents"]) {
        for (const auto& attachment : content["attachments"]) {
          const fs::path file = dir_ / attachment["name"].get<std::string>();
          service_.downloadFile(attachment["url"], file);
          EXPECT_TRUE(readFile(file).starts_with("Fiche de travail")) << readFile(file);
          return;
        }
      }
    }
  }
  FAIL() << "no attachment in the lesson-book pages";
}

TEST_F(FileDownloadAgainstSim, OtherHostsAreRefusedBeforeAnythingIsSent) {
  const std::string url = attachmentUrl();
  const std::string rest = std::to_string(sim_->port()) + url.substr(url.find("/pronote/"));
  sim_->clearRequests();
  const std::vector<std::string> others = {
      "http://localhost:" + rest,  // the same server under another name
      "https://127.0.0.1:" + rest,
      "http://127.0.0.1:1" + rest,  // another port
      "https://pronote.example/pronote/FichiersExternes/x/y.pdf",
      "fichier.pdf",
      "",
  };
  for (const std::string& other : others) {
    EXPECT_THROW(service_.downloadFile(other, dir_ / "x"), DataError) << other;
    EXPECT_THROW(service_.checkFileAddress(other), DataError) << other;
  }
  EXPECT_TRUE(sim_->requests().empty());
  EXPECT_EQ(filesIn(dir_), 0U);
  EXPECT_NO_THROW(service_.checkFileAddress(url));
}

TEST_F(FileDownloadAgainstSim, RefusalsLeaveTheExistingFileAlone) {
  const std::string url = attachmentUrl();
  const fs::path kept = dir_ / "fiche.txt";
  std::ofstream(kept) << "version du professeur";

  // A link the instance does not know: its "page not found" answer.
  const std::string unknown =
      sim_->baseUrl() + "FichiersExternes/00ff/x.txt?Session=" + url.substr(url.rfind('=') + 1);
  EXPECT_THROW(service_.downloadFile(unknown, kept), pronote::PageUnavailableError);
  // Expired session: Pronote answers its expiry page with success.
  sim_->expireSessions();
  EXPECT_THROW(service_.downloadFile(url, kept), pronote::SessionExpiredError);
  EXPECT_EQ(readFile(kept), "version du professeur");
  EXPECT_EQ(filesIn(dir_), 1U);

  // Nobody signed in: nothing to download with.
  registry_.clearSessions();
  EXPECT_THROW(service_.downloadFile(url, kept), NoActiveSessionError);
}

}  // namespace
}  // namespace ardelle::data
