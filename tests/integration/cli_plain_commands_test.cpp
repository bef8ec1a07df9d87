// ardelle-cli's plain commands against pronote-sim on loopback: sign-in into
// the store file the program reads, the timetable as iCalendar matching the
// core's own timetable, the grades as CSV, and the password kept out of every
// output, log and file.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>

#include "cli/calendar_reader.hpp"
#include "cli/plain_commands.hpp"
#include "cli/saved_profiles.hpp"
#include "core/common/log.hpp"
#include "core/pronote/native_auth.hpp"
#include "core/store/store.hpp"
#include "sim/server.hpp"

namespace ardelle::cli {
namespace {

namespace fs = std::filesystem;

// The sim's demo account, given a password that appears nowhere else.
constexpr const char* kPassword = "Lune-7-bleue";
// A wrong password distinct enough to be searched for in every output.
constexpr const char* kWrongPassword = "Zq8-wrong-passphrase";

struct Outcome {
  int status;
  std::string out;
  std::string err;
};

class PlainCommands : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    home = fs::temp_directory_path() / ("ardelle-cli-" + std::to_string(::getpid()));
    fs::create_directories(home);
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    // The key of the protected tokens goes to the key file, not a desktop keyring.
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    pronote_sim::Fixture school = pronote_sim::Fixture::demo();
    school.accounts.at(0).password = kPassword;
    sim = std::make_unique<pronote_sim::Server>(school);
    sim->start(0);
    bridge::registerCoreCommands(table());
    log::setSink(
        [](log::Level, std::string_view line) {
          std::lock_guard lock(logMutex);
          logged += line;
          logged += '\n';
        },
        log::Level::Debug);
  }
  static void TearDownTestSuite() {
    log::clearSink();
    pronote::NativeAuth::instance().nativeLogout();
    sim->stop();
    sim.reset();
    fs::remove_all(home);
  }
  void SetUp() override {
    // Each test starts like a new process on an empty machine.
    pronote::NativeAuth::instance().nativeLogout();
    store::StoreRegistry::instance().unloadAll();
    fs::remove_all(home / "data");
  }

  static bridge::CommandTable& table() {
    static bridge::CommandTable t;
    return t;
  }

  static Outcome run(const std::vector<std::string>& args, const std::string& input = "") {
    // Every run is a fresh process: nothing kept from the previous one.
    pronote::NativeAuth::instance().nativeLogout();
    store::StoreRegistry::instance().unloadAll();
    std::istringstream in(input);
    std::ostringstream out;
    std::ostringstream err;
    Console console{in, out, err, false};
    const int status = runPlainCommand(args, table(), console);
    return {status, out.str(), err.str()};
  }

  static Json call(const std::string& cmd, const Json& args = Json::object()) {
    bridge::NullEventSink sink;
    bridge::Reply r = table().dispatch(bridge::Origin::Cli, cmd, args, sink);
    EXPECT_TRUE(r.ok) << cmd << ": " << r.value.dump();
    return r.value;
  }

  static Json storedProfiles() {
    store::StoreRegistry::instance().unloadAll();
    const Json h = call("store_load", {{"path", kStoreFile}});
    const Json list = call("store_get", {{"handle", h}, {"key", kProfilesKey}});
    if (!list["value"].is_string()) {
      return Json();
    }
    Json parsed = Json::parse(list["value"].get<std::string>(), nullptr, false);
    return parsed.is_discarded() ? Json() : parsed;
  }
  static Json storedActive() {
    const Json h = call("store_load", {{"path", kStoreFile}});
    return call("store_get", {{"handle", h}, {"key", kActiveProfileKey}})["value"];
  }

  static std::string fileText(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  static std::string signInInput() { return sim->baseUrl() + "\ndemo\n" + kPassword + "\n"; }

  static inline fs::path home;
  static inline std::unique_ptr<pronote_sim::Server> sim;
  static inline std::mutex logMutex;
  static inline std::string logged;
};

TEST_F(PlainCommands, SignInStoresTheProfileTheProgramReads) {
  const Outcome r = run({"sign-in"}, signInInput());
  ASSERT_EQ(r.status, 0) << r.err;
  const Json list = storedProfiles();
  ASSERT_EQ(list.size(), 1u) << list.dump();
  const Json& p = list[0];
  // The session's own address, as the interface records it.
  EXPECT_EQ(p["pronoteUrl"].get<std::string>() + "/", sim->baseUrl());
  EXPECT_EQ(p["username"], "demo");
  EXPECT_EQ(p["userName"], "M. MARTIN Julien");
  EXPECT_FALSE(p["deviceUUID"].get<std::string>().empty());
  EXPECT_EQ(storedActive(), p["id"]);
  // The token is stored protected, and the core's own command opens it.
  const std::string token = p["pronoteToken"];
  ASSERT_TRUE(token.starts_with("ardelle-protected:v1:")) << token;
  EXPECT_FALSE(call("secret_reveal", {{"value", token}}).get<std::string>().empty());

  // Signing in again to the same address updates the profile, keeps its id and
  // what the interface added to it.
  Json list2 = list;
  list2[0]["name"] = "Collège Jean Moulin";
  list2[0]["autoFillENT"] = true;
  const Json h = call("store_load", {{"path", kStoreFile}});
  call("store_set", {{"handle", h}, {"key", kProfilesKey}, {"value", list2.dump()}});
  call("store_save", {{"handle", h}});
  ASSERT_EQ(run({"sign-in", "--url", sim->baseUrl(), "--username", "demo", "--password-stdin"},
                std::string(kPassword) + "\n")
                .status,
            0);
  const Json again = storedProfiles();
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(again[0]["id"], p["id"]);
  EXPECT_EQ(again[0]["name"], "Collège Jean Moulin");
  EXPECT_EQ(again[0]["autoFillENT"], true);
  EXPECT_NE(again[0]["pronoteToken"], p["pronoteToken"]);
}

TEST_F(PlainCommands, TimetableIsTheCoresWeekAsICalendar) {
  ASSERT_EQ(run({"sign-in"}, signInInput()).status, 0);
  // This week, by its ISO name.
  char week[16];
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  std::strftime(week, sizeof week, "%G-W%V", &tm);
  const Outcome r = run({"timetable", "--week", week, "--ics"});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto cal = testing::readCalendar(r.out);

  // The same week from the core, through the saved profile's rotated token.
  char thursday[16];
  std::tm th = tm;
  th.tm_mday += (4 - (tm.tm_wday == 0 ? 7 : tm.tm_wday));
  std::mktime(&th);
  std::strftime(thursday, sizeof thursday, "%Y-%m-%d", &th);
  // This week by default; the token the first run stored (Pronote rotates
  // them) signs in again, and its session stays for the comparison.
  const Outcome again = run({"timetable"});
  ASSERT_EQ(again.status, 0) << again.err;
  const Json core = call("data_fetch_timetable", {{"date", thursday}});

  std::vector<const testing::CalendarComponent*> events;
  for (const auto& c : cal.children) {
    if (c.name == "VEVENT") {
      events.push_back(&c);
    }
  }
  ASSERT_EQ(events.size(), core["classes"].size());
  ASSERT_FALSE(events.empty());
  std::set<std::string> uids;
  bool sawCancelled = false;
  for (size_t i = 0; i < events.size(); ++i) {
    const Json& c = core["classes"][i];
    const auto& e = *events[i];
    const std::string s = c["startDate"];  // dd/mm/yyyy HH:MM, Paris
    EXPECT_EQ(e.value("DTSTART"), s.substr(6, 4) + s.substr(3, 2) + s.substr(0, 2) + "T" +
                                      s.substr(11, 2) + s.substr(14, 2) + "00");
    EXPECT_EQ(e.find("DTSTART")->params.at("TZID"), "Europe/Paris");
    const bool cancelled = c["is"] == "lesson" && c.value("canceled", false);
    sawCancelled = sawCancelled || cancelled;
    EXPECT_EQ(e.value("STATUS"), cancelled ? "CANCELLED" : "CONFIRMED") << c.dump();
    uids.insert(e.value("UID"));
  }
  EXPECT_EQ(uids.size(), events.size());
  // The same week asked again gives the same UIDs.
  const auto second = testing::readCalendar(again.out);
  std::set<std::string> uids2;
  for (const auto& c : second.children) {
    if (c.name == "VEVENT") {
      uids2.insert(c.value("UID"));
    }
  }
  EXPECT_EQ(uids, uids2);
  RecordProperty("cancelled_course_in_week", sawCancelled ? "yes" : "no");
}

TEST_F(PlainCommands, GradesAsCsvWithAOneOffSignInThatStoresNothing) {
  const Outcome r =
      run({"grades", "--class", "4A", "--service", "FRANÇAIS", "--period", "Trimestre 1", "--csv",
           "--url", sim->baseUrl(), "--username", "demo", "--password-stdin"},
          std::string(kPassword) + "\n");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.out.starts_with("Élève,")) << r.out;
  const Json page = call("data_fetch_grades",
                         {{"class", "4A"}, {"service", "FRANÇAIS"}, {"period", "Trimestre 1"}});
  size_t lines = 0;
  for (size_t at = r.out.find("\r\n"); at != std::string::npos; at = r.out.find("\r\n", at + 2)) {
    ++lines;
  }
  EXPECT_EQ(lines, page["students"].size() + 2);  // heading and class average
  EXPECT_NE(r.out.find("\r\nMoyenne de classe,"), std::string::npos);
  EXPECT_FALSE(fs::exists(home / "data" / "com.ardelle.app" / kStoreFile));
}

TEST_F(PlainCommands, RefusalsAreClearAndNeverShowThePassword) {
  const std::string url = sim->baseUrl();
  const struct {
    std::vector<std::string> args;
    std::string input;
    int status;
    std::string says;
  } cases[] = {
      {{"sign-in", "--url", url, "--username", "demo", "--password-stdin"},
       std::string(kWrongPassword) + "\n",
       1,
       "ardelle-cli sign-in: "},
      {{"timetable", "--url", url, "--username", "demo", "--password", kWrongPassword},
       "",
       1,
       "préférez --password-stdin"},
      {{"timetable"}, "", 1, "aucun compte enregistré"},
      {{"timetable", "--week", "2026-W54"}, "", 2, "la semaine 2026-W54 n'existe pas"},
      {{"grades", "--csv"}, "", 2, "--class est obligatoire"},
      {{"grades", kWrongPassword}, "", 2, "argument inattendu en position 1"},
      {{"timetable", "--password-stdin"},
       std::string(kWrongPassword) + "\n",
       2,
       "--password-stdin ne va qu'avec --url"},
      {{"sign-in", "--url", url, "--username", "demo"}, "", 2, "mot de passe manquant"},
  };
  for (const auto& c : cases) {
    const Outcome r = run(c.args, c.input);
    EXPECT_EQ(r.status, c.status) << c.args[0] << " " << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find(kWrongPassword), std::string::npos) << r.out;
    EXPECT_EQ(r.err.find(kWrongPassword), std::string::npos) << r.err;
  }
  EXPECT_FALSE(fs::exists(home / "data" / "com.ardelle.app" / kStoreFile));

  // A damaged list is left as it is, not replaced by the new account.
  const fs::path dir = home / "data" / "com.ardelle.app";
  const Json h = call("store_load", {{"path", kStoreFile}});
  call("store_set", {{"handle", h}, {"key", kProfilesKey}, {"value", "[{\"id\":"}});
  call("store_save", {{"handle", h}});
  const Outcome damaged = run({"sign-in"}, signInInput());
  EXPECT_EQ(damaged.status, 1);
  EXPECT_NE(damaged.err.find("illisible"), std::string::npos) << damaged.err;
  EXPECT_EQ(storedProfiles(), Json());
  const Json raw = call(
      "store_get", {{"handle", call("store_load", {{"path", kStoreFile}})}, {"key", kProfilesKey}});
  EXPECT_EQ(raw["value"], "[{\"id\":");

  // Nothing of what was typed reached the log or a file, the right password
  // included.
  std::lock_guard lock(logMutex);
  EXPECT_EQ(logged.find(kWrongPassword), std::string::npos);
  EXPECT_EQ(logged.find(kPassword), std::string::npos);
  for (const auto& f : fs::recursive_directory_iterator(home)) {
    if (f.is_regular_file()) {
      EXPECT_EQ(fileText(f.path()).find(kWrongPassword), std::string::npos) << f.path();
      EXPECT_EQ(fileText(f.path()).find(kPassword), std::string::npos) << f.path();
    }
  }
}

TEST_F(PlainCommands, APasswordTypedOnATerminalIsNotEchoed) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  // Under the sanitizers the child of forkpty() in this many-threaded test
  // may never reach the program (the same binary answers on a terminal from a
  // shell); the plain build runs this test.
  GTEST_SKIP() << "forkpty child does not start reliably under the sanitizers";
#endif
  // Everything the child needs is made before the fork: this process has
  // other threads (the simulator's), so the child may not allocate.
  const std::string url = sim->baseUrl();
  int terminal = -1;
  const pid_t child = forkpty(&terminal, nullptr, nullptr, nullptr);
  ASSERT_GE(child, 0);
  if (child == 0) {
    execl(ARDELLE_CLI_BINARY, "ardelle-cli", "sign-in", "--url", url.c_str(), "--username", "demo",
          static_cast<char*>(nullptr));
    _exit(127);
  }
  // Everything the terminal shows, until the program ends (hang guard: 60 s).
  std::string shown;
  bool typed = false;
  for (int waited = 0; waited < 600;) {
    pollfd p{terminal, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) {
      ++waited;
      continue;
    }
    char buf[512];
    const ssize_t n = read(terminal, buf, sizeof buf);
    if (n <= 0) {
      break;  // the program ended and closed the terminal
    }
    shown.append(buf, static_cast<size_t>(n));
    if (!typed && shown.find("Mot de passe : ") != std::string::npos) {
      const std::string line = std::string(kPassword) + "\n";
      ASSERT_EQ(write(terminal, line.data(), line.size()), static_cast<ssize_t>(line.size()));
      typed = true;
    }
  }
  int status = 0;
  // A program still running after the guard is ended, so the test fails
  // instead of waiting for ever.
  for (int i = 0; i < 50 && waitpid(child, &status, WNOHANG) == 0; ++i) {
    usleep(100000);
  }
  if (waitpid(child, &status, WNOHANG) == 0) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
  }
  close(terminal);
  EXPECT_TRUE(typed) << shown;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << shown;
  EXPECT_NE(shown.find("enregistré"), std::string::npos) << shown;
  EXPECT_EQ(shown.find(kPassword), std::string::npos) << shown;
}

}  // namespace
}  // namespace ardelle::cli
