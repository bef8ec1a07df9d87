/*
 * Checks the parts of sign-in that need no server: the challenge arithmetic, the case rules, and
 * the reading of the security answer and of the user record. The challenge test chains two calls,
 * because the text made by keyMaterial is the key that solve needs along with the session's IV.
 * The other tests pass small JSON values in and compare the structures that come out. Tests share
 * no state, and info() builds a new record at each call.
 */
#include "core/pronote/auth.hpp"

#include <gtest/gtest.h>

// Vectors computed outside the program with the openssl command line for the
// session IV bytes 00 01 … 0f.
namespace ardelle::pronote {
namespace {

// Sets the IV to the bytes 0 to 15 used for the external vectors; with another IV the expected hex
// would not match.
SessionInformation info() {
  SessionInformation i;
  for (std::uint8_t k = 0; k < 16; ++k) {
    i.aesIV[k] = k;
  }
  return i;
}

TEST(Challenge, KeyAndSolutionMatchExternalVectors) {
  const std::string key = challenge::keyMaterial("teacher", "XYZ", "secret");
  EXPECT_EQ(key, "teacher87BB092A32C8991DEE8736A9EB7A91FF7386B4FA8AD7127E418FA97D3C537421");
  // "a1b2c3é4" → every other character: "abcé".
  EXPECT_EQ(challenge::solve("e584da56a376697016c423c89bc233ed", key, info()),
            "a24ffaf8cca05e26d8dc03769c08bb3e");
  // A wrong secret cannot open the challenge.
  const std::string wrong = challenge::keyMaterial("teacher", "XYZ", "Secret");
  EXPECT_THROW(challenge::solve("e584da56a376697016c423c89bc233ed", wrong, info()),
               BadCredentialsError);
  // Text that is not hex gives the same error type as a wrong key.
  EXPECT_THROW(challenge::solve("not hex", key, info()), BadCredentialsError);
}

// The instance lower-cases with its page's JavaScript, so accented capitals
// must be lowered too, or the challenge cannot be opened.
TEST(Challenge, CaseRulesLowerLikeThePage) {
  struct Case {
    Json identity;
    bool cas;
    challenge::Credentials expected;
  };
  // The escapes are UTF-8: C3 89 is É, C3 94 is Ô and C4 B0 is İ. Lower-casing İ gives i plus the
  // combining dot CC 87, three bytes from two, so a lowering that assumes equal lengths fails
  // here.
  const challenge::Credentials typed{"J\xC3\x89R\xC3\x94ME.D", "MotDePasse\xC3\x89\xC4\xB0"};
  // The first and last rows check that a flag of 0 acts like an absent one.
  const std::vector<Case> cases = {
      {Json::object(), false, typed},
      {{{"modeCompLog", 1}}, false, {"j\xC3\xA9r\xC3\xB4me.d", typed.secret}},
      {{{"modeCompMdp", 1}}, false, {typed.loginName, "motdepasse\xC3\xA9i\xCC\x87"}},
      {{{"modeCompLog", 1}, {"modeCompMdp", 1}},
       false,
       {"j\xC3\xA9r\xC3\xB4me.d", "motdepasse\xC3\xA9i\xCC\x87"}},
      // The CAS ways lower the secret only.
      {{{"modeCompLog", 1}, {"modeCompMdp", 1}},
       true,
       {typed.loginName, "motdepasse\xC3\xA9i\xCC\x87"}},
      {{{"modeCompLog", 0}, {"modeCompMdp", 0}}, false, typed},
  };
  for (const auto& c : cases) {
    const challenge::Credentials got = challenge::applyCaseRules(c.identity, c.cas, typed);
    EXPECT_EQ(got.loginName, c.expected.loginName) << c.identity.dump();
    EXPECT_EQ(got.secret, c.expected.secret) << c.identity.dump();
  }
}

TEST(SecurityHandle, ReadsTheAuthentificationAnswer) {
  const Json auth = Json::parse(R"({"actionsDoubleAuth":{"_T":26,"V":"[3,5]"},
    "modesPossibles":{"_T":26,"V":"[0..2]"},"modeSecurisationParDefaut":1,
    "reglesSaisieMDP":{"min":8,"max":32,"regles":{"_T":26,"V":"[1]"}}})");
  // Actions 3 and 5 must set the PIN and source flags and leave the other two false, and the range
  // [0..2] must expand to 0, 1 and 2. The initial user name is the typed one, not the login in the
  // identity record.
  const SecurityHandle h = readSecurityHandle(auth, Json{{"login", "jm"}}, "typed");
  EXPECT_TRUE(h.shouldEnterPIN);
  EXPECT_TRUE(h.shouldEnterSource);
  EXPECT_FALSE(h.shouldCustomPassword);
  EXPECT_FALSE(h.shouldCustomDoubleAuth);
  EXPECT_EQ(h.availableSecurityModes, (std::vector<long long>{0, 1, 2}));
  EXPECT_EQ(h.passwordRules.minLength, 8);
  EXPECT_EQ(h.context.initialUsername, "typed");
}

TEST(PronoteUserRecord, TeachersUseTheirOwnResource) {
  const Json data = Json::parse(R"({"ressource":{"N":"1001P","G":3,"L":"M. MARTIN",
    "listeRessources":[{"N":"x","G":4,"L":"other"}]},"autorisations":{"AvecDiscussionAvancee":true}})");
  const PronoteUser u = readUser(data);
  EXPECT_EQ(u.name, "M. MARTIN");
  ASSERT_EQ(u.resources.size(), 1u);
  EXPECT_EQ(u.resources[0].id, "1001P");
  EXPECT_TRUE(u.authorizations.hasAdvancedDiscussionEditor);
  // With G equal to 7 the resources come from listeRessources, whereas the record above with G
  // equal to 3 ignored its list.
  const PronoteUser parent = readUser(Json::parse(
      R"({"ressource":{"N":"9","G":7,"L":"Parent","listeRessources":[{"N":"a","G":4,"L":"Child"}]}})"));
  ASSERT_EQ(parent.resources.size(), 1u);
  EXPECT_EQ(parent.resources[0].name, "Child");
  EXPECT_THROW(readUser(Json::object()), std::runtime_error);
}

}  // namespace
}  // namespace ardelle::pronote
