/*
 * Checks sealing and opening against records made by WebCrypto, then how refused records read, and
 * last the same round trip through the command table. fixture() supplies the reference payload,
 * code and records. replay() takes the place of the random source, so that a sealing can be
 * compared byte for byte.
 */
#include "core/app/vault.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "core/app/app_commands.hpp"
#include "core/crypto/encoding.hpp"

namespace ardelle::app {
namespace {

using crypto::base64Decode;
using crypto::base64Encode;
using crypto::RandomSource;

// Records sealed by WebCrypto (testdata/make_vault_records.mjs).
Json fixture() {
  // A file that cannot be opened makes the parse throw, which fails the calling test instead of
  // giving it an empty fixture.
  std::ifstream in(std::string(ARDELLE_APP_TESTDATA) + "/vault_records.json");
  return Json::parse(in);
}

// Hands out the given bytes in order, as the salt then the nonce.
RandomSource replay(std::string bytes) {
  // `pos` lives in the closure between calls, hence `mutable`: the first draw of 16 takes bytes 0
  // to 15, the next of 12 takes 16 to 27. The lambda must return void, because ASSERT_LE leaves it
  // with a bare return.
  return
      [bytes = std::move(bytes), pos = std::size_t{0}](unsigned char* out, std::size_t n) mutable {
        ASSERT_LE(pos + n, bytes.size());
        std::memcpy(out, bytes.data() + pos, n);
        pos += n;
      };
}

// The source holds exactly 28 bytes, 0x00 to 0x0f for the salt and 0xa0 to 0xab for the nonce.
// Drawing them in the other order, or writing the payload's JSON text differently, would change
// the record.
TEST(Vault, SealingWithKnownSaltAndNonceGivesTheWebCryptoRecord) {
  const Json f = fixture();
  std::string bytes;
  for (int i = 0; i < 16; ++i) {
    bytes.push_back(static_cast<char>(i));
  }
  for (int i = 0; i < 12; ++i) {
    bytes.push_back(static_cast<char>(0xa0 + i));
  }
  EXPECT_EQ(sealAutomation(f["payload"], f["code"], replay(bytes)), f["fixedSaltAndIv"]);
}

TEST(Vault, OpensRecordsSealedElsewhere) {
  const Json f = fixture();
  EXPECT_EQ(openAutomation(f["randomSaltAndIv"], f["code"]), f["payload"]);
  EXPECT_EQ(openAutomation(f["fixedSaltAndIv"], f["code"]), f["payload"]);
}

// Payload and code are the same both times, so a difference can only come from the draws. GCM must
// not reuse a nonce under one key.
TEST(Vault, EverySealingDrawsNewSaltAndNonceAndBothOpen) {
  const Json payload = {{"entFormSteps", Json::array()}, {"pronotePin", "0000"}};
  const Json a = sealAutomation(payload, "1234");
  const Json b = sealAutomation(payload, "1234");
  EXPECT_NE(a["salt"], b["salt"]);
  EXPECT_NE(a["iv"], b["iv"]);
  EXPECT_EQ(base64Decode(a["salt"].get<std::string>())->size(), kVaultSaltSize);
  EXPECT_EQ(base64Decode(a["iv"].get<std::string>())->size(), kVaultIvSize);
  EXPECT_EQ(openAutomation(a, "1234"), payload);
  EXPECT_EQ(openAutomation(b, "1234"), payload);
}

TEST(Vault, WrongCodeAndAlteredRecordsReadAlike) {
  const Json good = fixture()["randomSaltAndIv"];
  // Changes the raw bytes and encodes them again, so the member stays valid Base64 and the refusal
  // comes from decryption, not from a malformed record.
  const auto altered = [&](const char* member, auto change) {
    Json r = good;
    std::string bytes = *base64Decode(r[member].get<std::string>());
    change(bytes);
    r[member] = base64Encode(bytes);
    return r;
  };
  // The tag is the last 16 bytes of the ciphertext member, so back() hits the tag and b[3] the
  // encrypted text. Ten bytes are too few to hold even a tag.
  const std::vector<std::pair<std::string, Json>> cases = {
      {"wrong code", good},
      {"one ciphertext byte", altered("ciphertext", [](std::string& b) { b[3] ^= 1; })},
      {"tag byte", altered("ciphertext", [](std::string& b) { b.back() ^= 0x40; })},
      {"cut short", altered("ciphertext", [](std::string& b) { b.resize(10); })},
      {"other salt", altered("salt", [](std::string& b) { b[0] ^= 1; })},
      {"other nonce", altered("iv", [](std::string& b) { b[0] ^= 1; })},
  };
  for (const auto& [what, record] : cases) {
    SCOPED_TRACE(what);
    // The altered records must have been sealed with 4821: only then is the alteration what gets
    // them refused.
    const std::string code = what == "wrong code" ? "4822" : "4821";
    try {
      openAutomation(record, code);
      ADD_FAILURE() << "opened";
    } catch (const WrongCodeError& e) {
      EXPECT_EQ(e.rejection(), (Json{{"kind", "VaultCodeError"}, {"message", "Code incorrect"}}));
    }
  }
}

TEST(Vault, MalformedRecordIsNotMistakenForAWrongCode) {
  Json missing = fixture()["randomSaltAndIv"];
  missing.erase("iv");
  Json badBase64 = fixture()["randomSaltAndIv"];
  badBase64["salt"] = "not base64!";
  for (const Json& record : {missing, badBase64, Json("text")}) {
    EXPECT_THROW(openAutomation(record, "4821"), VaultRecordError) << record.dump();
  }
}

TEST(Vault, Commands) {
  bridge::CommandTable table;
  registerAppCommands(table);
  bridge::NullEventSink sink;
  const auto run = [&](const char* cmd, const Json& args) {
    return table.dispatch(bridge::Origin::MainWindow, cmd, args, sink);
  };
  const Json payload = {{"entFormSteps", Json::array({{{"signature", "s"}}})}};
  auto sealed = run("vault_seal", {{"payload", payload}, {"code", "2580"}});
  ASSERT_TRUE(sealed.ok) << sealed.value;
  auto opened = run("vault_open", {{"record", sealed.value}, {"code", "2580"}});
  ASSERT_TRUE(opened.ok) << opened.value;
  EXPECT_EQ(opened.value, payload);

  // The payload may also come as JSON text, the code as `pin`.
  sealed = run("vault_seal", {{"plaintext", payload.dump()}, {"pin", "2580"}});
  ASSERT_TRUE(sealed.ok);
  EXPECT_EQ(run("vault_open", {{"record", sealed.value}, {"pin", "2580"}}).value, payload);

  auto wrong = run("vault_open", {{"record", sealed.value}, {"code", "0000"}});
  EXPECT_FALSE(wrong.ok);
  EXPECT_EQ(wrong.value["message"], "Code incorrect");
  // A text nested deep enough to overflow the stack once parsed is refused unread.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  // In turn: no code, text that does not parse, no payload at all, and the deep nesting. All must
  // be refused as malformed data, not as a vault error.
  for (const Json& args : {Json{{"payload", payload}}, Json{{"plaintext", "{cut"}, {"code", "1"}},
                           Json{{"code", "1"}}, Json{{"plaintext", deep}, {"code", "1"}}}) {
    auto refused = run("vault_seal", args);
    EXPECT_FALSE(refused.ok) << args;
    EXPECT_EQ(refused.value["kind"], "MalformedDataError") << refused.value;
  }
}

}  // namespace
}  // namespace ardelle::app
