/*
 * Runs the store commands through a real command table against real files in a temporary
 * directory. The registry is shared by the whole process, so the fixture empties it before and
 * after a test, and unloadAll stands in for a restart of the program. Tests then compare what the
 * commands answer with what is on disk. Some call the registry directly, for the exit flush and
 * for threads.
 */
#include "core/store/store.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/bridge/command_table.hpp"
#include "core/store/store_commands.hpp"

namespace ardelle::store {
namespace {

namespace fs = std::filesystem;
using bridge::Origin;

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

unsigned modeOf(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

// Each test gets its own data directory (XDG_DATA_HOME) and a registry that
// has forgotten every map, as after a restart.
class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep parallel runs and neighbouring tests out of each
    // other's files.
    root_ = fs::temp_directory_path() /
            ("ardelle-store-" + std::to_string(getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_);
    // Two levels that do not exist yet, so the first save has to create the parents too.
    xdg_ = root_ / "xdg" / "data";
    ::setenv("XDG_DATA_HOME", xdg_.c_str(), 1);
    StoreRegistry::instance().unloadAll();
    bridge::CommandTable t;
    registerStoreCommands(t);
    table_ = std::move(t);
  }
  void TearDown() override {
    // Unloading comes first: it writes unsaved changes, and a write after the removal would create
    // the directory again.
    StoreRegistry::instance().unloadAll();
    fs::remove_all(root_);
  }
  fs::path dir() const { return xdg_ / "com.ardelle.app"; }
  fs::path file() const { return dir() / "credentials.json"; }

  Json call(const std::string& cmd, const Json& args) {
    bridge::NullEventSink sink;
    auto r = table_.dispatch(Origin::Cli, cmd, args, sink);
    EXPECT_TRUE(r.ok) << cmd << ": " << r.value.dump();
    return r.value;
  }
  // The counterpart of call: expects the command to fail and returns the error as text, dumping it
  // when it is not a string.
  std::string refusal(const std::string& cmd, const Json& args) {
    bridge::NullEventSink sink;
    auto r = table_.dispatch(Origin::Cli, cmd, args, sink);
    EXPECT_FALSE(r.ok) << cmd;
    return r.value.is_string() ? r.value.get<std::string>() : r.value.dump();
  }
  Json load(const std::string& path = "credentials.json") {
    return call("store_load", {{"path", path}});
  }

  fs::path root_, xdg_;
  bridge::CommandTable table_;
};

TEST_F(StoreTest, FirstStartCreatesPrivateDirectoryAndPrettyFile) {
  ASSERT_FALSE(fs::exists(xdg_));
  Json h = load();
  EXPECT_EQ(call("store_length", {{"handle", h}}), 0);
  EXPECT_EQ(call("store_get", {{"handle", h}, {"key", "ardelle_profiles"}}),
            (Json{{"value", nullptr}, {"exists", false}}));
  call("store_set", {{"handle", h}, {"key", "zeta"}, {"value", "[{\"id\":\"é\"}]"}});
  call("store_set", {{"handle", h}, {"key", "alpha"}, {"value", {{"n", 1}}}});
  call("store_set", {{"handle", h}, {"key", "zeta"}, {"value", "2"}});  // keeps its place
  EXPECT_EQ(call("store_save", {{"handle", h}}), nullptr);

  // The file keeps the order of insertion, not of the alphabet: "zeta" was set first and stays
  // first after its second set.
  EXPECT_EQ(slurp(file()), "{\n  \"zeta\": \"2\",\n  \"alpha\": {\n    \"n\": 1\n  }\n}\n");
  EXPECT_EQ(modeOf(file()), 0600u);
  EXPECT_EQ(modeOf(dir()), 0700u);
  EXPECT_EQ(call("store_keys", {{"handle", h}}), (Json{"zeta", "alpha"}));
  // The explicit arrays matter: in plain braces, a list of pairs that start with a string would
  // become a JSON object.
  EXPECT_EQ(call("store_entries", {{"handle", h}}),
            Json::array({Json::array({"zeta", "2"}), Json::array({"alpha", {{"n", 1}}})}));
  EXPECT_EQ(call("store_values", {{"handle", h}}), (Json{"2", {{"n", 1}}}));
  // No temporary file is left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir()), fs::directory_iterator()), 1);
}

TEST_F(StoreTest, HandlesOnOnePathShareOneMapBeforeAnySave) {
  Json a = load();
  Json b = load();
  Json other = load("other.json");
  EXPECT_NE(a, b);
  call("store_set", {{"handle", a}, {"key", "k"}, {"value", "v"}});
  EXPECT_EQ(call("store_get", {{"handle", b}, {"key", "k"}}),
            (Json{{"value", "v"}, {"exists", true}}));
  EXPECT_EQ(call("store_has", {{"handle", other}, {"key", "k"}}), false);
  // Deleted through b and already gone through a, so the second delete finds no key and answers
  // false.
  EXPECT_EQ(call("store_delete", {{"handle", b}, {"key", "k"}}), true);
  EXPECT_EQ(call("store_delete", {{"handle", a}, {"key", "k"}}), false);
  EXPECT_EQ(call("store_has", {{"handle", a}, {"key", "k"}}), false);
}

TEST_F(StoreTest, UnsavedChangeReachesDiskByItselfAndSurvivesRestart) {
  Json h = load();
  call("store_set", {{"handle", h}, {"key", "saved"}, {"value", "1"}});
  call("store_save", {{"handle", h}});
  call("store_set", {{"handle", h}, {"key", "auto"}, {"value", "2"}});
  // The automatic save runs shortly after the last change; wait generously.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // A poll may fall in the middle of a save, but the file is replaced by a rename, so it reads
  // either the old or the new content.
  while (slurp(file()).find("\"auto\"") == std::string::npos &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_NE(slurp(file()).find("\"auto\""), std::string::npos);

  StoreRegistry::instance().unloadAll();
  Json h2 = load();
  EXPECT_EQ(call("store_entries", {{"handle", h2}}),
            Json::array({Json::array({"saved", "1"}), Json::array({"auto", "2"})}));
}

TEST_F(StoreTest, PendingChangesAreWrittenWhenTheProgramStops) {
  Json h = load();
  call("store_set", {{"handle", h}, {"key", "k"}, {"value", "v"}});
  // The same call the registry's destructor makes. If the timer has already saved the map, there
  // is nothing left to write and the check below still holds.
  EXPECT_TRUE(StoreRegistry::instance().flushAll().empty());
  EXPECT_NE(slurp(file()).find("\"k\": \"v\""), std::string::npos);
}

TEST_F(StoreTest, DamagedFileLoadsEmptyAndIsKeptAsideAtFirstSave) {
  // The last one nests 65 000 levels deep: writing it back would overflow the stack.
  const std::vector<std::string> files = {
      "{\"cut\": ", "[1, 2]", "\"text\"", "",
      "{\"ardelle_profiles\":" + std::string(65000, '[') + std::string(65000, ']') + "}"};
  // A cut-off object, an array, a bare string, an empty file and extreme nesting: the first and
  // the last two fail to parse, the others parse but are not maps.
  for (const std::string& damaged : files) {
    SCOPED_TRACE(damaged.substr(0, 40));
    // Forgets the map of the previous round; otherwise load would return it, still holding "k",
    // and never read the new file.
    StoreRegistry::instance().unloadAll();
    fs::remove_all(dir());
    fs::create_directories(dir());
    std::ofstream(file()) << damaged;

    Json h = load();
    EXPECT_EQ(call("store_length", {{"handle", h}}), 0);
    // Loading, and stopping without a save, leave the file untouched.
    StoreRegistry::instance().unloadAll();
    // The load set no new generation, so the flush inside unloadAll skipped this store and nothing
    // was moved or written.
    EXPECT_EQ(slurp(file()), damaged);

    h = load();
    call("store_set", {{"handle", h}, {"key", "k"}, {"value", "v"}});
    call("store_save", {{"handle", h}});
    EXPECT_EQ(Json::parse(slurp(file())), (Json{{"k", "v"}}));
    std::vector<fs::path> aside;
    // The name ends in the time of the save, which the test cannot know, so it searches by the
    // fixed part.
    for (const auto& e : fs::directory_iterator(dir())) {
      if (e.path().filename().string().starts_with("credentials.json.damaged-")) {
        aside.push_back(e.path());
      }
    }
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(slurp(aside[0]), damaged);
  }
}

TEST_F(StoreTest, ReloadReadsTheFileAgainAndDropsUnsavedChanges) {
  Json h = load();
  call("store_set", {{"handle", h}, {"key", "a"}, {"value", "1"}});
  call("store_save", {{"handle", h}});
  call("store_set", {{"handle", h}, {"key", "b"}, {"value", "2"}});
  call("store_reload", {{"handle", h}});
  EXPECT_EQ(call("store_keys", {{"handle", h}}), (Json{"a"}));
  call("store_clear", {{"handle", h}});
  EXPECT_EQ(call("store_length", {{"handle", h}}), 0);
  call("store_set", {{"handle", h}, {"key", "c"}, {"value", "3"}});
  call("store_reset", {{"handle", h}});
  EXPECT_EQ(call("store_length", {{"handle", h}}), 0);
}

TEST_F(StoreTest, OnlyPlainJsonFileNamesAreStores) {
  fs::create_directories(dir() / "webdata");
  fs::create_directories(root_ / "elsewhere");
  std::ofstream(dir() / "secret.key") << "key\n";
  // The target does not exist. The name is refused all the same, because the check looks at the
  // link itself and does not follow it.
  fs::create_symlink(root_ / "elsewhere" / "x.json", dir() / "link.json");
  // The names fail for different reasons. "secret.key" and the damaged copy do not end in ".json";
  // ".json" has nothing before the ending; names with a slash or an accented letter hold a
  // character outside the allowed set. The explicit length 7 keeps the zero byte in "x\0.json",
  // which a plain C string would cut to "x". The last one has 200 + 5 = 205 characters, over the
  // limit of 128.
  for (const std::string& name : std::vector<std::string>{
           "", "secret.key", "webdata", "webdata/x.json", "cache/x.json", "../credentials.json",
           "..", "./x.json", "/etc/passwd", "/tmp/x.json", ".json", ".credentials.json",
           "credentials.json.damaged-20260101T000000Z", "a//b.json", "sub/", "link.json",
           "cr\u00e9dits.json", std::string("x\0.json", 7), std::string(200, 'a') + ".json"}) {
    SCOPED_TRACE(name);
    EXPECT_NE(refusal("store_load", {{"path", name}}).find("refused file name"), std::string::npos);
  }
  // Nothing was read, created or replaced on the way.
  EXPECT_EQ(slurp(dir() / "secret.key"), "key\n");
  EXPECT_TRUE(fs::is_empty(dir() / "webdata"));
  EXPECT_TRUE(fs::is_empty(root_ / "elsewhere"));

  // The second name shows that an underscore, a dash, digits and a further dot are accepted inside
  // a name.
  for (const std::string name : {"credentials.json", "other_store-2.v1.json"}) {
    Json h = load(name);
    call("store_set", {{"handle", h}, {"key", "k"}, {"value", 1}});
    call("store_save", {{"handle", h}});
    EXPECT_TRUE(fs::is_regular_file(dir() / name)) << name;
  }
}

TEST_F(StoreTest, StartUpMakesAnOpenDataDirectoryPrivate) {
  tightenDataDirectory();  // no directory yet: nothing to do, nothing created
  EXPECT_FALSE(fs::exists(dir()));
  fs::create_directories(dir());
  ::chmod(dir().c_str(), 0755);
  // 0755 & 077 is 055, not zero, so the group and other bits are found and the mode is set to
  // 0700.
  tightenDataDirectory();
  EXPECT_EQ(modeOf(dir()), 0700u);
}

TEST_F(StoreTest, SaveFailureIsReportedAndTheChangeIsKept) {
  // The data directory's parent is a plain file: nothing can be created there.
  fs::create_directories(xdg_.parent_path());
  std::ofstream(xdg_) << "not a directory";
  Json h = load();
  call("store_set", {{"handle", h}, {"key", "k"}, {"value", "v"}});
  EXPECT_NE(refusal("store_save", {{"handle", h}}).find("not a directory"), std::string::npos);
  // The failed save left the map alone, so the value is still served from memory.
  EXPECT_EQ(call("store_get", {{"handle", h}, {"key", "k"}})["value"], "v");

  fs::remove(xdg_);
  // The same handle works once the obstacle is gone: the save creates the directory and writes the
  // kept change, with no new set.
  call("store_save", {{"handle", h}});
  EXPECT_EQ(Json::parse(slurp(file())), (Json{{"k", "v"}}));
}

TEST_F(StoreTest, UnknownHandleAndBadArgumentsAreRefused) {
  // 999 lies beyond the handles given out, and 0, tried next, is refused because handles start at
  // 1.
  EXPECT_NE(refusal("store_get", {{"handle", 999}, {"key", "k"}}).find("unknown handle 999"),
            std::string::npos);
  EXPECT_NE(refusal("store_save", {{"handle", 0}}).find("unknown handle"), std::string::npos);
  EXPECT_NE(refusal("store_set", {{"handle", load()}, {"key", 3}, {"value", 1}}).find("key"),
            std::string::npos);
}

TEST_F(StoreTest, ConcurrentWritersLoseNothing) {
  constexpr int kThreads = 4;
  constexpr int kEach = 100;
  std::vector<std::thread> threads;
  threads.reserve(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      auto& reg = StoreRegistry::instance();
      for (int i = 0; i < kEach; ++i) {
        auto s = reg.store(reg.load("credentials.json"));
        s->set("k" + std::to_string(t) + "-" + std::to_string(i), i);
        // True for i = 0, 10, ... 90, so each thread saves 10 times while the others keep writing.
        // Keys set after the last of these saves reach the disk through another thread's save, the
        // timer or the final unload.
        if (i % 10 == 0) {
          s->save();
        }
      }
    });
  }
  for (auto& th : threads) {
    th.join();
  }
  StoreRegistry::instance().unloadAll();
  // The thread number is part of the key, so no two writes share one and 4 * 100 = 400 entries
  // must be there.
  EXPECT_EQ(Json::parse(slurp(file())).size(), static_cast<std::size_t>(kThreads * kEach));
}

}  // namespace
}  // namespace ardelle::store
