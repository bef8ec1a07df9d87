// The ENT portal over real loopback HTTP, walked the way a browser would.
#include "sim/ent_portal.hpp"

#include <gtest/gtest.h>

#include <regex>

#include "sim/testing/running_server.hpp"
#include "sim/testing/wire_client.hpp"

namespace pronote_sim {
namespace {

using testing::HttpResult;
using testing::Running;
using testing::WireClient;

// The demo instance plus one teacher whose ENT sign-in (claire.ent / ent-pass) differs from the
// Pronote one (claire.user / Secret-42), so the tests show which pair the login form takes. The
// options text goes through PortalOptions::parse, so a misspelt option throws here.
Fixture portalFixture(const std::string& options) {
  Fixture f = Fixture::demo();
  f.cas = true;
  f.portal = PortalOptions::parse(options);
  Account teacher;
  teacher.id = "2002P";
  teacher.username = "claire.user";
  teacher.password = "Secret-42";
  teacher.displayName = "Mme ENT Claire";
  teacher.casLogin = "claire.ent";
  teacher.casPassword = "ent-pass";
  f.accounts.push_back(teacher);
  return f;
}

// Gives capture group 1 of the first match, or an empty string when nothing matches. The pattern
// must therefore hold a group, and callers check for empty where a miss would only show later.
std::string first(const std::string& body, const std::string& pattern) {
  std::smatch m;
  if (!std::regex_search(body, m, std::regex(pattern))) {
    return "";
  }
  return m[1];
}

std::string unescape(std::string s) {
  // Stepping one past the inserted ampersand decodes each entity once: "&amp;amp;" becomes "&amp;"
  // and is not reduced again.
  for (std::size_t at = 0; (at = s.find("&amp;", at)) != std::string::npos; ++at) {
    s.replace(at, 5, "&");
  }
  return s;
}

// Follows a link of the page, then the redirects after it.
HttpResult follow(WireClient& browser, const HttpResult& page, const std::string& linkText) {
  // The link text becomes part of the regular expression, so characters special to it would need
  // escaping. The href must also be the tag's last attribute to match.
  const std::string href = first(page.body, "href=\"([^\"]+)\">" + linkText);
  // EXPECT, because the ASSERT macros return without a value and cannot be used in a function that
  // returns one.
  EXPECT_FALSE(href.empty()) << linkText << " in:\n" << page.body;
  return browser.load(unescape(href));
}

// Each step feeds on the page before it: choice, login, consent, notice, relay, teacher page.
// Breaking one step therefore makes the later ones fail too.
TEST(EntPortal, EveryPageOfTheWayFromTheTeacherPageToTheStartRecord) {
  Running r(portalFixture("choice=forms,relay=manual,consent,notice,code"));
  WireClient browser(r.port);

  // Several hidden-only forms, one per identity provider, nothing to type.
  HttpResult choice = browser.load("/pronote/professeur.html");
  EXPECT_EQ(std::regex_search(choice.body, std::regex("type=\"(text|password)\"")), false);
  std::size_t forms = 0;
  // Moving on by one after a hit keeps the search from finding the same form again.
  for (std::size_t at = 0; (at = choice.body.find("<form ", at)) != std::string::npos; ++at) {
    ++forms;
  }
  EXPECT_EQ(forms, 3U);
  HttpResult chosen = browser.postForm("/cas/choix", "service=" + r.service() + "&idp=agent");
  ASSERT_EQ(chosen.status, 302);
  // The chosen provider is kept in a cookie, and it also comes back as profil=agent in the login
  // form's action.
  EXPECT_EQ(browser.cookies["ent_idp"], "agent");
  HttpResult login = browser.load(chosen.location);
  // The action comes out of an HTML attribute, so its ampersands must be decoded before it can
  // serve as an address.
  const std::string action = unescape(first(login.body, "action=\"([^\"]+)\""));
  EXPECT_NE(action.find("profil=agent"), std::string::npos);

  const std::string execution = first(login.body, "name=\"execution\" value=\"([^\"]+)\"");
  ASSERT_FALSE(execution.empty());
  // Right name and password but no code: the form comes back with an error and a new execution
  // value.
  HttpResult noCode =
      browser.postForm(action, "username=claire.ent&password=ent-pass&execution=" + execution);
  EXPECT_NE(noCode.body.find("Le code de vérification est obligatoire."), std::string::npos);
  // Each form hands out a fresh execution value, good for one post.
  EXPECT_NE(
      browser
          .postForm(action, "username=claire.ent&password=ent-pass&code=1&execution=" + execution)
          .body.find("session de connexion a expiré"),
      std::string::npos);
  // Taken from the refused page, as the first value was used up by the post without a code.
  const std::string fresh = first(noCode.body, "name=\"execution\" value=\"([^\"]+)\"");
  HttpResult consent = browser.postForm(
      action, "username=claire.ent&password=ent-pass&code=123456&execution=" + fresh);
  // With consent switched on, a successful login answers a page and not a redirect. The grant
  // cookie is already set by then, and the way on is a link, not a form.
  ASSERT_EQ(consent.status, 200);
  EXPECT_FALSE(browser.cookies["CASTGC"].empty());
  EXPECT_EQ(consent.body.find("<form"), std::string::npos);

  HttpResult notice = follow(browser, consent, "J'accepte les conditions");
  EXPECT_NE(notice.body.find("Information"), std::string::npos);
  HttpResult relay = follow(browser, notice, "Continuer vers mes services");
  // The relay waits for its button: no script posts it.
  EXPECT_EQ(relay.body.find("onload"), std::string::npos);
  EXPECT_NE(relay.body.find("<button type=\"submit\">Continuer</button>"), std::string::npos);
  const std::string assertion = first(relay.body, "name=\"SAMLResponse\" value=\"([^\"]+)\"");
  HttpResult back = browser.postForm("/cas/relais", "SAMLResponse=" + assertion);
  ASSERT_EQ(back.status, 302);
  // The redirect is absolute, so the origin is cut off to leave the path.
  HttpResult teacherPage = browser.load(back.location.substr(r.origin().size()));
  browser.readPage(teacherPage.body);
  EXPECT_EQ(browser.startRecord()["g"], 3);
  EXPECT_FALSE(browser.startRecord()["e"].get<std::string>().empty());

  // Consent and information are asked again at the next sign-in only; the
  // grant cookie now goes straight to the relay.
  HttpResult again = browser.load("/cas/login?service=" + r.service());
  EXPECT_NE(again.body.find("SAMLResponse"), std::string::npos);
}

// Two clients on one server: control changes the portal, while browser keeps its own cookies and
// so stays signed in across the changes.
TEST(EntPortal, TestsChangeItWhileItRuns) {
  Running r(portalFixture(""));
  WireClient control(r.port);
  // Comparing parsed values ignores spacing and member order, but a missing or extra member fails.
  EXPECT_EQ(Json::parse(control.get("/cas/_sim/portal").body),
            Json::parse(R"({"choice":"none","relay":"none","consent":false,"notice":false,
                           "code":false})"));

  WireClient browser(r.port);
  HttpResult login = browser.load("/pronote/professeur.html");
  std::string execution = first(login.body, "name=\"execution\" value=\"([^\"]+)\"");
  // With no portal pages switched on, the login post leads straight to a redirect carrying the
  // service ticket.
  HttpResult ticket =
      browser.postForm("/cas/login?service=" + r.service(),
                       "username=claire.ent&password=ent-pass&execution=" + execution);
  ASSERT_EQ(ticket.status, 302);
  EXPECT_NE(ticket.location.find("ticket=ST-"), std::string::npos);

  // A changed portal: the signed-in browser meets the consent page; after
  // the grants are forgotten, the login form again.
  EXPECT_EQ(
      Json::parse(control.postForm("/cas/_sim/portal", R"({"consent":true})").body)["consent"],
      true);
  EXPECT_NE(browser.load("/cas/login?service=" + r.service()).body.find("J'accepte"),
            std::string::npos);
  // One post both switches consent off and drops the grants. The browser has not given up its
  // cookie, so the login form shows that the server no longer honours it.
  control.postForm("/cas/_sim/portal", R"({"consent":false,"forgetGrants":true})");
  EXPECT_NE(browser.load("/cas/login?service=" + r.service()).body.find("name=\"password\""),
            std::string::npos);

  // In turn: an unknown choice, a wrong type, JSON that is not an object, and text that is not
  // JSON.
  for (const char* bad : {R"({"relay":"sometimes"})", R"({"consent":"yes"})", "[1]", "{"}) {
    HttpResult refused = control.postForm("/cas/_sim/portal", bad);
    EXPECT_EQ(refused.status, 400) << bad;
    EXPECT_TRUE(Json::parse(refused.body).contains("error")) << bad;
  }
  // The refused posts, one of which tried to set consent, left the settings as they were.
  EXPECT_EQ(Json::parse(control.get("/cas/_sim/portal").body)["consent"], false);
}

TEST(EntPortal, OptionsReadFromTheCommandLine) {
  PortalOptions all = PortalOptions::parse("choice=links,relay=auto,consent,notice,code");
  EXPECT_EQ(all.choice, PortalOptions::Choice::Links);
  EXPECT_EQ(all.relay, PortalOptions::Relay::Auto);
  EXPECT_TRUE(all.consent && all.notice && all.code);
  EXPECT_EQ(PortalOptions::parse(""), PortalOptions{});
  // The base here is the default options, so toJson must write every setting that differs from
  // them for the result to equal the start.
  EXPECT_EQ(PortalOptions::fromJson(all.toJson(), PortalOptions{}), all);
  // An unknown value, an empty value, a misspelt flag and a key without a value each throw, so a
  // typing error cannot pass for a default.
  for (const char* bad : {"choice=maybe", "relay=", "consnet", "choice"}) {
    EXPECT_THROW((void)PortalOptions::parse(bad), std::invalid_argument) << bad;
  }
}

}  // namespace
}  // namespace pronote_sim
