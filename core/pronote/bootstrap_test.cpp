/*
 * Exercises address handling, page reading and CAS detection without a network. ScriptedFetcher
 * hands out queued answers in order and records the requests, so the queue must match the order in
 * which the code under test makes its calls. CountingRandom replaces the random source, which
 * makes the IV predictable. Many tests run a table of cases, with SCOPED_TRACE naming the row that
 * failed.
 */
#include "core/pronote/bootstrap.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "core/common/errors.hpp"
#include "core/pronote/errors.hpp"
#include "core/pronote/test_fakes.hpp"

namespace ardelle::pronote {
namespace {

using testing::CountingRandom;
using testing::ScriptedFetcher;

TEST(NormalizePronoteUrl, TurnsTypedTextIntoTheBaseAddress) {
  struct Case {
    const char* typed;
    const char* expected;
  };
  // The first two rows are codes: one loses its blanks and dash but keeps its letter case, the
  // other has no usable character and comes back trimmed. The rest are addresses, and
  // /ent/pronote/ shows that the segment may stand deeper in the path.
  const Case cases[] = {
      {"  0123-45aB  ", "https://012345aB.vendor.example/pronote/"},
      {" -- ", "--"},
      {"https://x.fr/pronote/mobile.professeur.html?login=true#top", "https://x.fr/pronote/"},
      {"https://x.fr/", "https://x.fr/pronote/"},
      {"HTTPS://x.fr/PRONOTE/Eleve.HTML/", "HTTPS://x.fr/PRONOTE/"},
      {"x.fr/pronote", "x.fr/pronote/"},
      {"https://x.fr/ent/pronote/parent.html", "https://x.fr/ent/pronote/"},
      {"https://x.fr/path", "https://x.fr/path/pronote/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    EXPECT_EQ(normalizePronoteUrl(c.typed, "vendor.example"), c.expected);
  }
}

TEST(CleanURL, KeepsSchemeHostAndPathWithoutPageOrSlash) {
  EXPECT_EQ(cleanURL("https://x.fr/pronote/professeur.html?fd=1#a"), "https://x.fr/pronote");
  EXPECT_EQ(cleanURL("http://127.0.0.1:8080/pronote/"), "http://127.0.0.1:8080/pronote");
  EXPECT_EQ(cleanURL("https://x.fr/"), "https://x.fr");
  // An address without a scheme is refused rather than completed with https.
  EXPECT_THROW(cleanURL("x.fr/pronote/"), std::invalid_argument);
  EXPECT_THROW(cleanURL("not a url"), std::invalid_argument);
}

// Gathers the loose forms in one record: a blank before the parenthesis, bare and quoted keys, an
// escaped apostrophe, a colon inside a value and a trailing comma. The end, written with blanks
// between its tokens, is recognised only once those are ignored.
const char* kPage = R"(<html><body><div>>PRONOTE 2024.3.9 - x</div>
<script>try { Start ({h:'86420',a:8, 'd':true,
  MR:'ABCD', "ER":'010001', sCrA:false, sCoA:true,
  url:'https://x.fr/a:b', note:'l\'ecole', e:'login', f:"key",
}) } catch (e) {}</script></body></html>)";

TEST(StartRecord, ReadsLooseRecordsWithoutAlteringValues) {
  const Json r = parseStartRecord(kPage);
  EXPECT_EQ(r["h"], "86420");
  EXPECT_EQ(r["a"], 8);
  EXPECT_EQ(r["d"], true);
  EXPECT_EQ(r["url"], "https://x.fr/a:b");  // a colon inside a value stays a colon
  EXPECT_EQ(r["note"], "l'ecole");
  EXPECT_EQ(readPageVersion(kPage), (ServerVersion{2024, 3, 9}));

  CountingRandom random;
  // Version 2024.3.9 precedes the change of switches, so sCrA false means encrypt and sCoA true
  // means do not compress.
  const SessionInformation info =
      buildSessionInformation(r, "https://x.fr/pronote", ServerVersion{2024, 3, 9}, random);
  EXPECT_EQ(info.id, 86420);
  EXPECT_EQ(info.accountKind, 8);
  EXPECT_EQ(info.rsaModulus, "ABCD");
  EXPECT_FALSE(info.rsaFromConstants);
  EXPECT_FALSE(info.skipEncryption);
  EXPECT_TRUE(info.skipCompression);
  EXPECT_EQ(info.tokenNumber, "login");
  EXPECT_EQ(info.tokenKey, "key");
  EXPECT_EQ(info.aesIV[15], 15);
}

TEST(StartRecord, RefusesWhatIsNotARecord) {
  // In order, these lack the Start call, lack the end mark, use a function call as a value, leave
  // a quote open, and pass an array instead of an object.
  for (const char* page : {"no call here", "Start({h:1}", "Start({h:alert(1)})}catch",
                           "Start({h:'1})}catch", "Start([1,2])}catch"}) {
    SCOPED_TRACE(page);
    EXPECT_ANY_THROW(parseStartRecord(page));
  }
}

TEST(StartRecord, SwitchesAndKeyFollowTheVersion) {
  CountingRandom random;
  struct Case {
    const char* record;
    ServerVersion version;
    bool skipEncryption;
    bool skipCompression;
  };
  // Row one has CrA but no CoA, so only compression is skipped. Row two shows that 1 and "x" count
  // as true. The last row is one step before 2025.1.3, so its CrA is ignored and the older names
  // decide.
  const Case cases[] = {
      {R"({"h":1,"CrA":true})", {2025, 1, 3}, false, true},
      {R"({"h":1,"CrA":1,"CoA":"x"})", {2026, 0, 0}, false, false},
      {R"({"h":1})", {2024, 3, 9}, false, false},
      {R"({"h":1,"sCrA":true,"sCoA":true,"CrA":true})", {2025, 1, 2}, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.record);
    const auto info = buildSessionInformation(Json::parse(c.record), "u", c.version, random);
    EXPECT_EQ(info.skipEncryption, c.skipEncryption);
    EXPECT_EQ(info.skipCompression, c.skipCompression);
    EXPECT_TRUE(info.rsaFromConstants);
    EXPECT_EQ(info.rsaModulus, kBuiltinRsaModulus);
    EXPECT_EQ(info.rsaExponent, std::string(250, '0') + "010001");
  }
  // Without h there is no session id, and a valid account kind does not make up for it.
  EXPECT_THROW(buildSessionInformation(Json::parse(R"({"a":8})"), "u", {}, random),
               PageUnavailableError);
}

TEST(SessionInformation, LoadsThePageWithItsParametersAndMapsFailures) {
  CountingRandom random;
  ScriptedFetcher fetcher;
  fetcher.thenAnswer(200, kPage);
  SessionInformationOptions o;
  o.base = "https://x.fr/pronote";
  o.cookies = {"appliMobile=1"};
  o.params = {{"fd", "1"}, {"login", "true"}, {"identifiant", "a b&c"}};
  o.mobile = false;
  const SessionStart start = sessionInformation(o, fetcher, random);
  EXPECT_EQ(start.information.id, 86420);
  const auto req = fetcher.seen().at(0);
  // The blank becomes + and the ampersand %26, so a value cannot start a parameter of its own. The
  // parameters keep the order in which they were given.
  EXPECT_EQ(req.url, "https://x.fr/pronote/professeur.html?fd=1&login=true&identifiant=a+b%26c");
  EXPECT_EQ(req.headers,
            (HeaderPairs{{"Cookie", "appliMobile=1"}, {"User-Agent", kMobileAppUserAgent}}));
  EXPECT_TRUE(req.manualRedirect);

  struct Case {
    const char* page;
    const char* kind;
  };
  // Each page arrives with status 503, yet the text alone decides the error. Suspension is
  // recognised with or without a version mark. The last row has a good mark and good bounds, but a
  // record without a value.
  const Case cases[] = {
      {"<p>portal</p>", "PageUnavailableError"},
      {"<p>Votre adresse IP est provisoirement suspendue</p>", "SuspendedIPError"},
      {">PRONOTE 2024.1.1 Votre adresse IP est provisoirement suspendue", "SuspendedIPError"},
      {">PRONOTE 2024.1.1 Le site n'est pas disponible", "PageUnavailableError"},
      {">PRONOTE 2024.1.1 Le site est momentanément indisponible", "BusyPageError"},
      {">PRONOTE 2024.1.1 Start({h:})}catch", "PageUnavailableError"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.page);
    fetcher.thenAnswer(503, c.page);
    try {
      sessionInformation(o, fetcher, random);
      ADD_FAILURE() << "no error";
    } catch (const PronoteError& e) {
      EXPECT_EQ(e.kind(), c.kind);
    }
  }
}

TEST(InstanceInfo, MapsTheDescriptionAndCasOnlyWhenActive) {
  // The four answers serve the four calls below in this order: CAS inactive, CAS active, no CAS
  // member, and a body that is not JSON.
  ScriptedFetcher fetcher;
  fetcher.thenAnswer(200, R"({"nomEtab":"Lycée","version":[2024,3],"date":"2025-01-01",
    "espaces":[{"nom":"Professeurs","URL":"professeur.html"}],
    "CAS":{"actif":false,"casURL":"https://ent/cas"}})");
  fetcher.thenAnswer(200, R"({"CAS":{"actif":true,"casURL":"https://ent/cas","jetonCAS":"t"}})");
  fetcher.thenAnswer(200, R"({"nomEtab":"no CAS member"})");
  fetcher.thenAnswer(200, "<html>");

  const InstanceInfo info = instance("https://x.fr/pronote/", fetcher);
  EXPECT_EQ(fetcher.seen()[0].url,
            "https://x.fr/pronote/infoMobileApp.json?id=9B500066-DCAA-1482-B2A0-988480F274B9");
  EXPECT_EQ(info.name, "Lycée");
  ASSERT_EQ(info.accounts.size(), 1u);
  EXPECT_EQ(info.accounts[0].path, "professeur.html");
  // The description does contain a casURL, but actif is false, so it must not be passed on.
  EXPECT_FALSE(info.casURL.has_value());
  EXPECT_EQ(fetchInfoMobileApp("https://x.fr/pronote/", fetcher).casURL, "https://ent/cas");
  EXPECT_ANY_THROW(instance("https://x.fr/pronote/", fetcher));
  EXPECT_ANY_THROW(instance("https://x.fr/pronote/", fetcher));

  // Whatever the typed address points at: 130 KB of nesting is refused as
  // input, the probe falls back to the teacher page, nothing overflows.
  const std::string deep = R"({"CAS":{"actif":true},"espaces":)" + std::string(65000, '[') +
                           std::string(65000, ']') + "}";
  fetcher.thenAnswer(200, deep);
  EXPECT_THROW(instance("https://x.fr/pronote/", fetcher), JsonInputError);
  // probeEnt takes both answers: the nested description fails, then the teacher page is requested.
  // That page does not redirect, but via still reports which step answered.
  fetcher.thenAnswer(200, deep);
  fetcher.thenAnswer(200, "teacher page");
  EXPECT_EQ(probeEnt("https://x.fr/pronote/", fetcher).via, "probe");
}

TEST(StartRecord, HostileRecordsAreRefusedWithAKind) {
  const std::string deepPage =
      ">PRONOTE 2024.3.9 <script>try{Start({h:'1',a:8,x:" + std::string(65000, '[') +
      std::string(65000, ']') + "})}catch(e){}</script>";
  CountingRandom random;
  // Read from captured text, the depth error keeps its type. The same page fetched below gives
  // PageUnavailableError, because sessionInformation replaces record errors with one chosen from
  // the page's text.
  EXPECT_THROW(sessionInformationFromHTML(deepPage, "https://x.fr/pronote", random),
               JsonInputError);
  ScriptedFetcher fetcher;
  fetcher.thenAnswer(200, deepPage);
  fetcher.thenAnswer(200, ">PRONOTE 2024.3.9 Start({h:'1',a:4294967304})}catch");
  SessionInformationOptions o;
  o.base = "https://x.fr/pronote";
  EXPECT_THROW(sessionInformation(o, fetcher, random), PageUnavailableError);
  // An account kind beyond the integer range is not wrapped round to 8.
  EXPECT_THROW(sessionInformation(o, fetcher, random), PageUnavailableError);
}

TEST(StartRecord, BuiltInKeyIsNotReplacedByTheEnvironment) {
  ::setenv("ARDELLE_PRONOTE_RSA_MODULUS", "C0FFEE", 1);
  ::setenv("ARDELLE_PRONOTE_RSA_EXPONENT", "03", 1);
  CountingRandom random;
  // The record has neither MR nor ER, the one case in which both halves of the key come from the
  // built-in constants.
  const auto info = buildSessionInformation(Json{{"h", 1}}, "u", {}, random);
  ::unsetenv("ARDELLE_PRONOTE_RSA_MODULUS");
  ::unsetenv("ARDELLE_PRONOTE_RSA_EXPONENT");
  EXPECT_EQ(info.rsaModulus, kBuiltinRsaModulus);
  EXPECT_EQ(info.rsaExponent, std::string(250, '0') + "010001");
}

TEST(ProbeEnt, FallsBackOnTheTeacherPageRedirect) {
  ScriptedFetcher fetcher;
  // The body is not JSON, so the description step fails and the 302 is left for the teacher page
  // request.
  fetcher.thenAnswer(404, "not found");
  fetcher.thenAnswer(302, "", {{"Location", "https://ent/login"}});
  const EntProbe p = probeEnt("https://x.fr/pronote//", fetcher);
  EXPECT_TRUE(p.casActif);
  EXPECT_EQ(p.via, "probe");
  // Both trailing slashes are gone before the page name is added.
  EXPECT_EQ(fetcher.seen()[1].url, "https://x.fr/pronote/professeur.html");
  EXPECT_TRUE(fetcher.seen()[1].manualRedirect);

  // Two failures are queued, one for each step; with a single one the probe would still have a
  // request without an answer.
  fetcher.thenFail("error sending request");
  fetcher.thenFail("error sending request");
  const EntProbe none = probeEnt("https://x.fr/pronote/", fetcher);
  EXPECT_FALSE(none.casActif);
  EXPECT_EQ(none.via, "none");
}

}  // namespace
}  // namespace ardelle::pronote
