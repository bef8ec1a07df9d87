// The ENT window's commands against a recording window host: who may call
// them, what they emit, and what reaches the log.
#include "host/cas_commands.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "core/common/log.hpp"

namespace ardelle::host {
namespace {

using bridge::CommandTable;
using bridge::Origin;

struct RecordingHost final : CasWindowHost {
  std::vector<std::string> calls;
  std::vector<std::pair<std::uint64_t, Json>> finished;
  void open(const std::string& startUrl, bool incognito, const std::string& script) override {
    calls.push_back("open " + startUrl + (incognito ? " private " : " ") + script);
  }
  void show() override { calls.emplace_back("show"); }
  void finish(std::uint64_t window, Json result) override {
    finished.emplace_back(window, std::move(result));
  }
  Json inspect(const std::optional<std::string>& /*script*/, bool /*close*/) override {
    calls.emplace_back("inspect");
    return Json::object();
  }
};

struct RecordingSink final : bridge::EventSink {
  std::vector<std::pair<std::string, Json>> events;
  void emit(const std::string& event, const Json& payload) override {
    events.emplace_back(event, payload);
  }
};

std::uint64_t entWindow() { return 7; }

const std::set<std::string> kEntCommands = {"show_cas_webview",    "cas_webview_log",
                                            "cas_form_captured",   "cas_replay_failed",
                                            "cas_ticket_captured", "cas_session_captured"};

TEST(CasCommands, TheEntWindowMayCallOnlyTheEntCommands) {
  for (bool automation : {false, true}) {
    SCOPED_TRACE(automation ? "under automation" : "plain");
    CommandTable table;
    bridge::registerCoreCommands(table);
    RecordingHost host;
    registerCasCommands(table, host, &entWindow, automation);
    const auto all = table.names();
    EXPECT_EQ(std::count(all.begin(), all.end(), kCasAutomationCommand), automation ? 1 : 0);
    for (const auto& name : all) {
      const bool fromEnt = !table.check(Origin::EntWindow, name, Json::object())
                                .value_or("")
                                .ends_with("is not allowed here");
      EXPECT_EQ(fromEnt, kEntCommands.contains(name)) << name;
      const bool fromMain = !table.check(Origin::MainWindow, name, Json::object())
                                 .value_or("")
                                 .ends_with("is not allowed here");
      const bool report = name.starts_with("cas_");
      EXPECT_EQ(fromMain, !report) << name;
      if (name == "open_cas_webview" || name == kCasAutomationCommand || report ||
          name == "show_cas_webview") {
        // Window commands exist only in the program, never in ardelle-cli.
        EXPECT_NE(table.check(Origin::Cli, name, Json::object()), std::nullopt) << name;
      }
    }
  }
}

TEST(CasCommands, OpenChecksItsArgumentsAndTheAddressBeforeTouchingAWindow) {
  CommandTable table;
  RecordingHost host;
  RecordingSink sink;
  registerCasCommands(table, host, &entWindow, false);
  const std::pair<Json, std::string> refused[] = {
      {{{"pronoteUrl", "https://x/pronote/"}, {"incognito", false}},
       "command `open_cas_webview`: missing argument `initScript`"},
      {{{"pronoteUrl", 3}, {"incognito", false}, {"initScript", ""}},
       "command `open_cas_webview`: argument `pronoteUrl` must be a string"},
      {{{"pronoteUrl", "https://x/"}, {"incognito", "no"}, {"initScript", ""}},
       "command `open_cas_webview`: argument `incognito` must be a boolean"},
  };
  for (const auto& [args, text] : refused) {
    auto r = table.dispatch(Origin::MainWindow, "open_cas_webview", args, sink);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.value, text);
  }
  auto bad = table.dispatch(
      Origin::MainWindow, "open_cas_webview",
      {{"pronoteUrl", "pas une adresse"}, {"incognito", false}, {"initScript", "x"}}, sink);
  EXPECT_FALSE(bad.ok);
  EXPECT_TRUE(bad.value.is_string() && !bad.value.get<std::string>().empty()) << bad.value;
  EXPECT_TRUE(host.calls.empty());

  auto ok = table.dispatch(
      Origin::MainWindow, "open_cas_webview",
      {{"pronoteUrl", "https://x.example/pronote//"}, {"incognito", true}, {"initScript", "S"}},
      sink);
  EXPECT_TRUE(ok.ok);
  EXPECT_EQ(ok.value, Json());
  EXPECT_EQ(host.calls, std::vector<std::string>{"open https://x.example/pronote/professeur.html "
                                                 "private S"});
  EXPECT_TRUE(sink.events.empty());
}

TEST(CasCommands, ReportsBecomeEventsAndCapturedValuesNeverReachTheLog) {
  CommandTable table;
  RecordingHost host;
  RecordingSink sink;
  registerCasCommands(table, host, &entWindow, false);
  std::vector<std::string> lines;
  log::setSink([&](log::Level, std::string_view line) { lines.emplace_back(line); },
               log::Level::Debug);

  const Json step = {{"type", "form"},
                     {"url", "https://ent.example/login"},
                     {"signature", "password|username"},
                     {"fields", Json::array({{{"name", "password"}, {"value", "Pw-s3cret"}}})}};
  const std::string html = "<html>Start({e:'TOKEN-e',f:'KEY-f',g:3})</html>";
  const std::pair<const char*, Json> calls[] = {
      {"cas_webview_log", {{"message", "Page loaded: https://ent.example/\nforged"}}},
      {"cas_form_captured", {{"step", step}}},
      {"cas_replay_failed", {{"reason", "Missing fields for sig: a|b"}}},
      {"cas_ticket_captured", {{"ticket", "ST-TICKET-VALUE"}}},
      {"cas_session_captured", {{"html", html}}},
      {"show_cas_webview", Json::object()},
  };
  for (const auto& [cmd, args] : calls) {
    auto r = table.dispatch(Origin::EntWindow, cmd, args, sink);
    EXPECT_TRUE(r.ok) << cmd << r.value;
    EXPECT_EQ(r.value, Json()) << cmd;
  }
  log::clearSink();

  ASSERT_EQ(sink.events.size(), 3U);
  EXPECT_EQ(sink.events[0], (std::pair<std::string, Json>{
                                "cas-webview-log", "Page loaded: https://ent.example/\nforged"}));
  EXPECT_EQ(sink.events[1], (std::pair<std::string, Json>{"cas-form-captured", step}));
  EXPECT_EQ(sink.events[2],
            (std::pair<std::string, Json>{"cas-replay-failed", "Missing fields for sig: a|b"}));
  // Captures go to the window host with the calling window, which emits them
  // as that window's one result.
  ASSERT_EQ(host.finished.size(), 2U);
  EXPECT_EQ(host.finished[0].first, 7U);
  EXPECT_EQ(host.finished[0].second["ticket"], "ST-TICKET-VALUE");
  EXPECT_EQ(host.finished[1].second["html"], html);
  EXPECT_EQ(host.calls, std::vector<std::string>{"show"});

  std::string all;
  for (const auto& l : lines) {
    all += l + "\n";
  }
  for (const char* secret : {"Pw-s3cret", "ST-TICKET-VALUE", "TOKEN-e", "KEY-f"}) {
    EXPECT_EQ(all.find(secret), std::string::npos) << secret << " in:\n" << all;
  }
  const std::string sessionLine =
      "[CAS] Session HTML captured, length=" + std::to_string(html.size()) + "\n";
  for (const std::string& expected :
       {std::string("[CAS WebView] Page loaded: https://ent.example/ forged\n"),
        std::string("[CAS] Form step captured: password|username\n"),
        std::string("[CAS] Replay failed: Missing fields for sig: a|b\n"),
        std::string("[CAS] CAS ticket captured, length=15\n"), sessionLine,
        std::string("[CAS] show_cas_webview called\n")}) {
    EXPECT_NE(all.find(expected), std::string::npos) << expected << " missing from:\n" << all;
  }
}

}  // namespace
}  // namespace ardelle::host
