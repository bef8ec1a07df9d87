// Server-side primitives against vectors computed with the openssl command
// and Python's zlib, so that a slip in either direction shows up here rather
// than as an undecryptable exchange.
#include <gtest/gtest.h>

#include "sim/crypto.hpp"
#include "sim/wire.hpp"

namespace pronote_sim {
namespace {

using crypto::fromHex;
using crypto::toHex;

// Covers both letter cases of toHex and both ways a text can be refused, by its length and by its
// characters.
TEST(SimCrypto, DigestsAndEncodingsMatchReferenceVectors) {
  EXPECT_EQ(toHex(crypto::md5("")), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(toHex(crypto::sha256("aleaP@ss"), true),
            "9AB8B629798A8318999D8A3AEAE6E3320B9BDAB3DB70B280FE0205273D536FF0");
  // The first three bytes fill the group "AQID"; the lone 0xff becomes "/w==", which exercises the
  // padding and the "/" character.
  EXPECT_EQ(crypto::base64("\x01\x02\x03\xff"), "AQID/w==");
  EXPECT_EQ(crypto::fromBase64("AQID\r\n/w=="), std::string("\x01\x02\x03\xff"));
  // The text is four characters long, so it is the "*" that gets it refused and not the length
  // check.
  EXPECT_THROW(crypto::fromBase64("AQ*D"), std::invalid_argument);
  EXPECT_THROW(fromHex("abc"), std::invalid_argument);
  EXPECT_THROW(fromHex("zz"), std::invalid_argument);
}

TEST(SimCrypto, ChannelCipherMatchesOpenssl) {
  // First request of a session: key MD5 of nothing, zero IV.
  ChannelKeys first = ChannelKeys::derive("", "");
  EXPECT_EQ(toHex(first.iv), std::string(32, '0'));
  // One character is padded to a full 16-byte block, hence 32 hexadecimal digits.
  EXPECT_EQ(encryptHex("1", first), "3fa959b13967e0ef176069e01e23c8d7");
  EXPECT_EQ(decryptHex("3fa959b13967e0ef176069e01e23c8d7", first), "1");

  // An IV seed that is not empty does not pass through as it stands: its own hexadecimal form
  // would begin with 6162, unlike the IV expected below.
  ChannelKeys later = ChannelKeys::derive("secret", "abcdefghijklmnop");
  EXPECT_EQ(toHex(later.key), "5ebe2294ecd0e0f08eab7690d2a6ee69");
  EXPECT_EQ(toHex(later.iv), "1d64dce239c4437b7736041db089e1b9");
  // The accented letters take two bytes each in UTF-8, so this text is 15 bytes long and fits one
  // block with a single byte of padding.
  EXPECT_EQ(encryptHex("{\"a\":\"élève\"}", later), "df45c9ad30b2da27bfd8cbad53edf777");
  // A wrong key fails on the padding rather than returning garbage quietly.
  EXPECT_THROW(decryptHex("df45c9ad30b2da27bfd8cbad53edf777", first), std::runtime_error);
}

TEST(SimCrypto, RawDeflateMatchesZlibAndRejectsDamage) {
  // The input is itself hexadecimal text, that of {"a":1}. Exact compressed bytes are compared, so
  // the result depends on the default level as well as on the format.
  EXPECT_EQ(toHex(crypto::deflateRaw("7b2261223a317d")), "334f323232333432324e3436344f0100");
  EXPECT_EQ(crypto::inflateRaw(fromHex("ab564a492c4954b2aa56aa50b2523abc52a9b61600")),
            "{\"data\":{\"x\":\"é\"}}");
  // These are the first five bytes of the stream above, cut off before its end.
  EXPECT_THROW(crypto::inflateRaw(fromHex("ab564a492c")), std::runtime_error);
  EXPECT_THROW(crypto::inflateRaw("not deflate at all"), std::runtime_error);
}

TEST(SimCrypto, SecureDataRoundTripsInEveryCombination) {
  ChannelKeys keys = ChannelKeys::derive("k", "0123456789abcdef");
  Json payload = {{"data", {{"texte", "Élève absent"}}}, {"Signature", {{"onglet", 7}}}};
  for (bool enc : {false, true}) {
    for (bool comp : {false, true}) {
      // A true member switches its step off, hence the negations. Only with both steps off does
      // the secure part stay a JSON object.
      Switches sw{!enc, !comp};
      for (Direction d : {Direction::Request, Direction::Answer}) {
        Json secure = encodeSecure(payload, keys, sw, d);
        EXPECT_EQ(secure.is_object(), !enc && !comp);
        EXPECT_EQ(decodeSecure(secure, keys, sw, d), payload);
      }
    }
  }
  // The request side compresses the hexadecimal text of the JSON.
  Json compressedOnly = encodeSecure(Json{{"a", 1}}, keys, {true, false}, Direction::Request);
  // Same bytes as in the raw DEFLATE test: {"a":1} is written as hexadecimal, compressed, then
  // written as hexadecimal again.
  EXPECT_EQ(compressedOnly, "334f323232333432324e3436344f0100");
  // "00ff" is well-formed hexadecimal, so fromHex accepts it and the refusal has to come from a
  // later step.
  EXPECT_THROW(decodeSecure("00ff", keys, {}, Direction::Request), std::runtime_error);
  EXPECT_THROW(decodeSecure(Json::object(), keys, {}, Direction::Request), std::runtime_error);
}

TEST(SimCrypto, RsaKeyDecryptsWhatItsPublicHalfEncrypted) {
  crypto::RsaKeyPair rsa(1024);
  // 1024 bits are 128 bytes, or 256 digits. The exponent 65537 is 0x10001, printed in whole bytes
  // and so with a leading zero.
  EXPECT_EQ(rsa.modulusHex().size(), 256u);
  EXPECT_EQ(rsa.exponentHex(), "010001");
  std::string iv = crypto::randomBytes(16);
  // PKCS#1 v1.5 encryption pads with random bytes, so the ciphertext differs each time and only
  // the round trip can be compared.
  EXPECT_EQ(rsa.decrypt(rsa.encrypt(iv)), iv);
  EXPECT_THROW((void)rsa.decrypt(std::string(128, 'x')), std::runtime_error);
}

// The cases sit on both sides of two boundaries: the data name changes at 2024.3.9, the other
// three names at 2025.1.3. Printing the version identifies the failing row.
TEST(SimWire, VersionsChooseProtocolNames) {
  struct Case {
    const char* version;
    const char* data;
    const char* order;
    const char* name;
    const char* secure;
  };
  for (const Case& c : {Case{"2023.0.0", "donnees", "numeroOrdre", "nom", "donneesSec"},
                        Case{"2024.3.8", "donnees", "numeroOrdre", "nom", "donneesSec"},
                        Case{"2024.3.9", "data", "numeroOrdre", "nom", "donneesSec"},
                        Case{"2025.1.2", "data", "numeroOrdre", "nom", "donneesSec"},
                        Case{"2025.1.3", "data", "no", "id", "dataSec"},
                        Case{"2026.0.0", "data", "no", "id", "dataSec"}}) {
    ProtocolNames n = ProtocolNames::forVersion(Version::parse(c.version));
    EXPECT_EQ(n.data, c.data) << c.version;
    EXPECT_EQ(n.order, c.order) << c.version;
    EXPECT_EQ(n.name, c.name) << c.version;
    EXPECT_EQ(n.secure, c.secure) << c.version;
  }
  EXPECT_THROW(Version::parse("2024.3"), std::invalid_argument);
  EXPECT_THROW(Version::parse("2024.x.1"), std::invalid_argument);
}

}  // namespace
}  // namespace pronote_sim
