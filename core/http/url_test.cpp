/*
 * Pins the exact text the address helpers produce and the inputs they refuse. The cases pass
 * literal text to free functions, so they share no state, need no network and can run in any
 * order.
 */
#include "core/http/url.hpp"

#include <gtest/gtest.h>

namespace ardelle::http {
namespace {

TEST(Url, EncodesAsThePageWould) {
  const std::tuple<const char*, std::string, std::string> cases[] = {
      // text, encodeURI, encodeURIComponent
      {"a b", "a%20b", "a%20b"},
      {"é", "%C3%A9", "%C3%A9"},
      {"/f/x?y=1&z#t", "/f/x?y=1&z#t", "%2Ff%2Fx%3Fy%3D1%26z%23t"},
      {"-_.!~*'()", "-_.!~*'()", "-_.!~*'()"},
      {"%", "%25", "%25"},
  };
  for (const auto& [text, uri, component] : cases) {
    EXPECT_EQ(encodeUri(text), uri) << text;
    EXPECT_EQ(encodeComponent(text), component) << text;
  }
}

TEST(Url, SplitsAnyAbsoluteAddressTellingAbsentFromEmpty) {
  const UrlParts p = splitUrl("HTTPS://user@Example.org:8443/pronote/eleve.html?x=1#top");
  EXPECT_EQ(p.scheme, "https");
  EXPECT_EQ(p.user, "user");
  EXPECT_EQ(p.host, "Example.org");
  EXPECT_EQ(p.port, "8443");
  EXPECT_EQ(p.path, "/pronote/eleve.html");
  EXPECT_EQ(p.query, "x=1");
  EXPECT_EQ(p.fragment, "top");

  const UrlParts bare = splitUrl("ftp://host");
  EXPECT_EQ(bare.scheme, "ftp");
  EXPECT_FALSE(bare.user || bare.port || bare.query || bare.fragment);
  EXPECT_EQ(bare.path, "/");

  for (const char* bad : {"", "not a url", "http://"}) {
    EXPECT_THROW(splitUrl(bad), UrlError) << bad;
  }
  EXPECT_THROW(splitUrl(std::string_view("http://a\0b", 10)), UrlError);
}

TEST(Url, AppendsFormEncodedPairsToTheQuery) {
  EXPECT_EQ(appendQuery("https://h/p/professeur.html", {}), "https://h/p/professeur.html");
  // The existing query is joined with "&", and the space in the last value becomes "+", where
  // encodeComponent would give "%20".
  EXPECT_EQ(appendQuery("https://h/p/professeur.html?a=1", {"fd=1", "login=true", "bydlg=A6A7 x"}),
            "https://h/p/professeur.html?a=1&fd=1&login=true&bydlg=A6A7+x");
  EXPECT_THROW(appendQuery("::", {"a=1"}), UrlError);
}

}  // namespace
}  // namespace ardelle::http
