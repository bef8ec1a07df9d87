/*
 * Checks how settings are layered, where their file is looked for, and what policy and page record
 * come out of them. The fixture writes a settings file into a temporary directory and supplies
 * variables from a map, so loadSettings runs without reading the process environment. One table of
 * cases covers precedence and refused values; the other tests take the demo account, the academy
 * list, the file location, the policy text and the record in turn.
 */
#include "core/app/settings.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <map>

namespace ardelle::app {
namespace {

namespace fs = std::filesystem;

class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name keep parallel runs apart.
    dir_ = fs::temp_directory_path() /
           ("ardelle-settings-" + std::to_string(getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    // Created up front because write() opens a file in it and does not make directories.
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path write(const std::string& text) {
    auto p = dir_ / "settings.json";
    // The temporary stream is closed at the end of the statement, so the text is complete on disk
    // before the path is returned.
    std::ofstream(p) << text;
    return p;
  }
  EnvLookup env(std::map<std::string, std::string> vars) {
    // The lambda owns the map, so it stays valid after env() returns. A name mapped to "" counts
    // as set but empty, which is different from a missing name.
    return [vars = std::move(vars)](const char* n) -> std::optional<std::string> {
      auto it = vars.find(n);
      if (it == vars.end()) {
        return std::nullopt;
      }
      return it->second;
    };
  }
  fs::path dir_;
};

TEST_F(SettingsTest, DefaultsFileThenEnvironment) {
  struct Case {
    const char* what;
    std::string file;  // empty: no file
    std::map<std::string, std::string> vars;
    // The values expected after all layers have been applied.
    std::string domain, demoUrl, companion, apiKey;
  };
  // Each case gives the file text, the variables and the four expected values. In the second,
  // "Example.NET" comes back in lower case and the companion address loses its final slash. The
  // deeply nested text is well-formed JSON, so it is the parser's limits that have to refuse it,
  // and its valid pronoteDomain must then not be applied either. In the case of unusable values,
  // both the file and the environment offer a bad domain and a bad companion address, so the
  // defaults have to survive two refusals.
  const std::vector<Case> cases = {
      {"defaults", "", {}, "index-education.net", "http://127.0.0.1:8787/pronote/", "", ""},
      {"file over defaults",
       R"({"pronoteDomain":"Example.NET","companionUrl":"https://c.example.org/base/"})",
       {},
       "example.net",
       "http://127.0.0.1:8787/pronote/",
       "https://c.example.org/base",
       ""},
      {"environment over file",
       R"({"pronoteDomain":"example.net","companionApiKey":"from-file"})",
       {{"ARDELLE_PRONOTE_DOMAIN", "env.example"},
        {"ARDELLE_COMPANION_API_KEY", "k"},
        {"ARDELLE_DEMO_URL", "http://127.0.0.1:9999/pronote/"}},
       "env.example",
       "http://127.0.0.1:9999/pronote/",
       "",
       "k"},
      {"damaged file keeps defaults",
       "{not json",
       {},
       "index-education.net",
       "http://127.0.0.1:8787/pronote/",
       "",
       ""},
      {"deeply nested file keeps defaults",
       R"({"pronoteDomain":"example.net","x":)" + std::string(65000, '[') +
           std::string(65000, ']') + "}",
       {},
       "index-education.net",
       "http://127.0.0.1:8787/pronote/",
       "",
       ""},
      {"array file keeps defaults",
       "[1,2]",
       {},
       "index-education.net",
       "http://127.0.0.1:8787/pronote/",
       "",
       ""},
      // Values that would inject into the security policy or send the companion
      // traffic in the clear are refused; the value below stays.
      {"unusable values ignored",
       R"({"pronoteDomain":"x.net; script-src *","companionUrl":"http://remote.example/","demoUrl":42})",
       {{"ARDELLE_COMPANION_URL", "javascript:alert(1)"}, {"ARDELLE_PRONOTE_DOMAIN", ""}},
       "index-education.net",
       "http://127.0.0.1:8787/pronote/",
       "",
       ""},
      {"loopback companion over http",
       "",
       {{"ARDELLE_COMPANION_URL", "http://127.0.0.1:5000"}},
       "index-education.net",
       "http://127.0.0.1:8787/pronote/",
       "http://127.0.0.1:5000",
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A file left by the previous case would otherwise be read by a case that is meant to have
    // none.
    fs::remove(dir_ / "settings.json");
    // Without file text the path is still passed, which also covers the missing-file branch of
    // loading.
    const fs::path file = c.file.empty() ? dir_ / "settings.json" : write(c.file);
    const AppSettings s = loadSettings(file, env(c.vars));
    EXPECT_EQ(s.pronoteDomain, c.domain);
    EXPECT_EQ(s.demoUrl, c.demoUrl);
    EXPECT_EQ(s.companionUrl, c.companion);
    EXPECT_EQ(s.companionApiKey, c.apiKey);
    // No case sets the user name, so the default must come through each time, even next to a
    // damaged file.
    EXPECT_EQ(s.demoUsername, "demo");
  }
}

TEST_F(SettingsTest, DemoAccountAndAcademiesFromFile) {
  // The password is in both places and the environment's wins; the user name is only in the file
  // and is kept.
  auto s = loadSettings(
      write(R"({"demoUsername":"prof","demoPassword":"pw","academyDomains":["ac-test.fr"]})"),
      env({{"ARDELLE_DEMO_PASSWORD", "secret"}}));
  EXPECT_EQ(s.demoUsername, "prof");
  EXPECT_EQ(s.demoPassword, "secret");
  EXPECT_EQ(s.academyDomains, std::vector<std::string>{"ac-test.fr"});
  // A list with one bad entry is refused whole.
  s = loadSettings(write(R"({"academyDomains":["ac-test.fr","*"]})"), env({}));
  // "*" is not a domain name. The valid "ac-test.fr" before it is dropped as well, and the
  // built-in list returns because each load starts again from the defaults.
  EXPECT_EQ(s.academyDomains, defaultSettings().academyDomains);
}

TEST_F(SettingsTest, SettingsFileLocation) {
  // HOME is present too, so this also shows that an absolute XDG_CONFIG_HOME takes precedence over
  // it.
  EXPECT_EQ(settingsFilePath(env({{"XDG_CONFIG_HOME", "/x/cfg"}, {"HOME", "/home/t"}})),
            fs::path("/x/cfg/com.ardelle.app/settings.json"));
  // A relative XDG value is ignored, as the base directory rules ask.
  EXPECT_EQ(settingsFilePath(env({{"XDG_CONFIG_HOME", "rel"}, {"HOME", "/home/t"}})),
            fs::path("/home/t/.config/com.ardelle.app/settings.json"));
}

TEST_F(SettingsTest, ContentSecurityPolicyFollowsSettings) {
  AppSettings s = defaultSettings();
  // The port has to appear in the policy and the path "/api-base" must not, as sources are built
  // from the origin alone.
  s.companionUrl = "https://companion.example.org:8443/api-base";
  s.academyDomains = {"ac-paris.fr", "ac-lyon.fr"};
  // The whole text is compared, so any change to a directive or to the order of sources has to be
  // made here too.
  EXPECT_EQ(contentSecurityPolicy(s),
            "default-src 'self'; script-src 'self' 'unsafe-inline'; style-src 'self' "
            "'unsafe-inline'; connect-src 'self' "
            "https://companion.example.org:8443 wss://companion.example.org:8443 "
            "https://*.index-education.net https://*.ac-paris.fr https://*.ac-lyon.fr; img-src "
            "'self' data:; font-src 'self' data:; base-uri 'none'; form-action 'self'; "
            "object-src 'none'");
  // The development server only when asked for, and nothing else changes.
  std::string withDevServer = contentSecurityPolicy(s);
  // 18 is the length of "connect-src 'self'": 11 for the directive, 1 for the space and 6 for the
  // quoted word. The insertion lands right after it, where the development sources are expected.
  withDevServer.insert(withDevServer.find("connect-src 'self'") + 18,
                       " http://localhost:4000 ws://localhost:4000");
  EXPECT_EQ(contentSecurityPolicy(s, true), withDevServer);
  // Without a companion service, no companion source; a hand-built bad domain
  // never reaches the policy.
  s.companionUrl.clear();
  // Set directly on the structure, past the checks made on loading, so the policy's own check has
  // to drop it.
  s.academyDomains = {"bad domain"};
  const std::string csp = contentSecurityPolicy(s);
  // Without the development server, the companion is the one source of a WebSocket entry, so none
  // may remain.
  EXPECT_EQ(csp.find("wss://"), std::string::npos);
  EXPECT_EQ(csp.find("bad"), std::string::npos);
}

TEST_F(SettingsTest, PageRecordCarriesEveryField) {
  const Json j = toJson(defaultSettings());
  // The page reads the record by these names, so a member renamed in toJson has to fail here.
  for (const char* k : {"companionUrl", "companionApiKey", "pronoteDomain", "demoUrl",
                        "demoUsername", "demoPassword", "academyDomains"}) {
    EXPECT_TRUE(j.contains(k)) << k;
  }
  EXPECT_EQ(j["pronoteDomain"], "index-education.net");
}

}  // namespace
}  // namespace ardelle::app
