/*
 * Checks header lookup, the native transport, the cookie jar and the redirect-following transport
 * without a network. The native transport gets a lambda in place of the HTTP stack, and the cookie
 * transport wraps a scripted fetcher whose queued answers are used in order and whose record of
 * requests is then inspected. Most expectations therefore concern what was sent, not only what
 * came back. Queue order matters: an answer added late serves the next exchange.
 */
#include "core/pronote/fetcher.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "core/pronote/errors.hpp"
#include "core/pronote/test_fakes.hpp"

namespace ardelle::pronote {
namespace {

using testing::ScriptedFetcher;

// Only the address is set; with the method absent, the request counts as a GET.
FetcherRequest getOf(std::string url) {
  FetcherRequest r;
  r.url = std::move(url);
  return r;
}

TEST(ResponseHeaders, JoinsByNameButKeepsSetCookieApart) {
  // Both names appear in two spellings, so the lookups must ignore case to find each pair.
  ResponseHeaders h({{"set-cookie", "a=1; Path=/"},
                     {"X-Thing", "one"},
                     {"x-thing", "two"},
                     {"Set-Cookie", "b=2, c=3"}});
  EXPECT_EQ(h.get("X-THING"), "one, two");
  EXPECT_EQ(h.get("missing"), std::nullopt);
  // The second value contains ", " and must still come back as one entry, which shows that nothing
  // is joined or split.
  EXPECT_EQ(h.getSetCookie(), (std::vector<std::string>{"a=1; Path=/", "b=2, c=3"}));
}

TEST(NativeFetcher, AddsTheMobileAgentOnlyWhenNoneIsGiven) {
  std::vector<http::RawRequest> sent;
  auto fetcher = createNativeFetcher([&](const http::RawRequest& r) {
    sent.push_back(r);
    return http::RawHttpResponse{200, {{"x", "y"}}, "ok"};
  });
  // The content is there to be dropped: a GET must not send it. The final true asks for redirects
  // to be returned.
  FetcherRequest get{"http://h/a", std::nullopt, {{"Accept", "*/*"}}, "ignored", true};
  const FetcherResponse res = fetcher->fetch(get);
  FetcherRequest post{"http://h/b", "POST", {{"user-AGENT", "mine"}}, "body", false};
  fetcher->fetch(post);

  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].method, "GET");
  // The default agent comes before the caller's headers, and the comparison covers order as well
  // as content.
  EXPECT_EQ(sent[0].headers, (HeaderPairs{{"User-Agent", kMobileAppUserAgent}, {"Accept", "*/*"}}));
  EXPECT_EQ(sent[0].body, std::nullopt);  // a GET never carries a body
  EXPECT_EQ(sent[0].maxRedirections, 0u);
  EXPECT_EQ(sent[1].headers, (HeaderPairs{{"user-AGENT", "mine"}}));
  EXPECT_EQ(sent[1].body, "body");
  // With manualRedirect false no limit is passed on, which differs from a limit of zero.
  EXPECT_EQ(sent[1].maxRedirections, std::nullopt);
  EXPECT_EQ(res.status, 200);
  EXPECT_EQ(res.content, "ok");
  EXPECT_EQ(res.headers.get("X"), "y");
}

TEST(CookieJar, ReadsSetCookieValues) {
  CookieJar jar;
  const auto from = http::Url::parse("http://h/");
  // "=nameless" and "novalue" must leave no trace. "a" arrives twice to test replacement, and
  // "c=x=y" shows that only the first "=" separates. Max-Age=0 does not delete: "gone" stays with
  // an empty value.
  for (const char* sc : {"a=1; Path=/", "=nameless", "novalue", " b = 2 ", "a=3", "c=x=y; Path=/p",
                         "gone=; Max-Age=0"}) {
    jar.absorb(sc, from);
  }
  // a keeps its first place with its last value; b is trimmed; c keeps "x=y".
  EXPECT_EQ(jar.header(from), "a=3; b=2; c=x=y; gone=");
}

// Each cookie goes back only where a browser would send it.
TEST(CookieJar, SendsACookieOnlyToItsHostAndSecureOnesOnlyOverHttps) {
  struct Case {
    const char* setCookie;
    const char* from;
    const char* to;
    bool sent;
  };
  const std::vector<Case> cases = {
      {"s=1", "https://ent.example.org/", "https://ent.example.org:8443/x", true},
      {"s=1", "https://ent.example.org/", "https://pronote.example.org/", false},
      {"s=1", "https://ent.example.org/", "https://sub.ent.example.org/", false},
      {"s=1; Domain=.example.org", "https://ent.example.org/", "https://pronote.example.org/",
       true},
      {"s=1; domain=EXAMPLE.org", "https://ent.example.org/", "https://example.org/", true},
      {"s=1; Domain=example.org", "https://ent.example.org/", "https://badexample.org/", false},
      {"s=1; Domain=other.org", "https://ent.example.org/", "https://other.org/", false},
      {"s=1; Domain=org", "https://ent.example.org/", "https://any.org/", false},
      {"s=1; Domain=0.1", "http://127.0.0.1/", "http://127.0.0.1/", false},
      {"s=1; Domain=", "https://ent.example.org/", "https://pronote.example.org/", false},
      {"s=1; Secure", "https://ent.example.org/", "https://ent.example.org/", true},
      {"s=1; HttpOnly; secure", "https://ent.example.org/", "http://ent.example.org/", false},
  };
  // A fresh jar per row keeps cookies from leaking between cases. A cookie refused on arrival and
  // one stored but withheld both show as an empty header.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.setCookie) + " from " + c.from + " to " + c.to);
    CookieJar jar;
    jar.absorb(c.setCookie, http::Url::parse(c.from));
    EXPECT_EQ(jar.header(http::Url::parse(c.to)), c.sent ? "s=1" : "");
  }
}

TEST(CookieFetcher, SendsJarCookiesAndFollowsRedirectsItself) {
  auto inner = std::make_shared<ScriptedFetcher>();
  // The first two answers serve one call, the redirect and its target; the third serves the next
  // call. The relative location starts from /p/a/, so "../b/next" leads to /p/b/next.
  inner->thenAnswer(302, "", {{"set-cookie", "s=1"}, {"location", "../b/next?x=1"}});
  inner->thenAnswer(200, "done", {{"set-cookie", "t=2"}});
  inner->thenAnswer(200, "again");
  auto fetcher = createCookieFetcher({}, inner);

  FetcherRequest first{"http://h/p/a/page.html",
                       "POST",
                       {{"Cookie", "own=1"}, {"Content-Type", "text/plain"}},
                       "payload",
                       false};
  const FetcherResponse res = fetcher->fetch(first);
  EXPECT_EQ(res.content, "done");
  fetcher->fetch(FetcherRequest{"http://h/x", std::nullopt, {{"Cookie", "own=2"}}, {}, false});
  // Queued only now, for the request to another host that follows.
  inner->thenAnswer(200, "elsewhere");
  fetcher->fetch(FetcherRequest{"http://other/x", std::nullopt, {{"Cookie", "own=3"}}, {}, false});

  const auto seen = inner->seen();
  ASSERT_EQ(seen.size(), 4u);
  // An empty jar leaves the request's own Cookie header alone.
  EXPECT_EQ(seen[0].headers, (HeaderPairs{{"Cookie", "own=1"}, {"Content-Type", "text/plain"}}));
  // The caller passed false; the cookie transport turns it on so that the inner one does not
  // follow redirects and hide their cookies.
  EXPECT_TRUE(seen[0].manualRedirect);
  // The hop is a plain GET to the resolved address with the jar's cookies only.
  EXPECT_EQ(seen[1].url, "http://h/p/b/next?x=1");
  EXPECT_EQ(seen[1].method, "GET");
  // Neither the POST body nor its Content-Type follows the redirect.
  EXPECT_EQ(seen[1].content, std::nullopt);
  EXPECT_EQ(seen[1].headers, (HeaderPairs{{"Cookie", "s=1"}}));
  // Once the jar holds cookies for the host they replace the request's own;
  // another host gets none of them.
  EXPECT_EQ(seen[2].headers, (HeaderPairs{{"Cookie", "s=1; t=2"}}));
  // The jar holds two cookies by now, but both are bound to "h", so the caller's own header is
  // left in place.
  EXPECT_EQ(seen[3].headers, (HeaderPairs{{"Cookie", "own=3"}}));
}

TEST(CookieFetcher, EncodesARedirectLocationAsBrowsersDo) {
  auto inner = std::make_shared<ScriptedFetcher>();
  // The last two bytes are the UTF-8 form of one accented letter; each byte is encoded separately,
  // giving %C3%A9, and the space becomes %20.
  inner->thenAnswer(302, "", {{"location", "/cas/login?service=a b&n=\xC3\xA9"}});
  inner->thenAnswer(200, "arrived");
  auto fetcher = createCookieFetcher({}, inner);
  EXPECT_EQ(fetcher->fetch(getOf("http://h/")).content, "arrived");
  EXPECT_EQ(inner->seen().at(1).url, "http://h/cas/login?service=a%20b&n=%C3%A9");
}

TEST(CookieFetcher, ReturnsARedirectWithoutLocation) {
  auto inner = std::make_shared<ScriptedFetcher>();
  // With nowhere to go, the 3xx answer is handed back to the caller instead of raising an error.
  inner->thenAnswer(302, "moved");
  auto fetcher = createCookieFetcher({}, inner);
  EXPECT_EQ(fetcher->fetch(getOf("http://h/")).status, 302);
}

TEST(CookieFetcher, FollowsTenRedirectsButNotEleven) {
  // Ten redirects use ten exchanges and leave the eleventh for "end". With eleven, the eleventh
  // answer is itself a redirect, so the limit is hit and "end" stays unused.
  for (int redirects : {10, 11}) {
    SCOPED_TRACE(redirects);
    auto inner = std::make_shared<ScriptedFetcher>();
    for (int i = 0; i < redirects; ++i) {
      // Every hop sets a cookie with a new name, so the number of entries equals the number of
      // redirect answers absorbed.
      inner->thenAnswer(301, "",
                        {{"Location", "/hop" + std::to_string(i)},
                         {"Set-Cookie", "n" + std::to_string(i) + "=v"}});
    }
    inner->thenAnswer(200, "end");
    auto fetcher = createCookieFetcher({}, inner);
    if (redirects == 10) {
      EXPECT_EQ(fetcher->fetch(getOf("http://h/")).content, "end");
    } else {
      try {
        fetcher->fetch(getOf("http://h/"));
        ADD_FAILURE() << "no error";
      } catch (const TransportError& e) {
        EXPECT_STREQ(e.what(), "Too many redirects");
      }
      // The cookies gathered on the way stay.
      EXPECT_EQ(fetcher->jar().entries().size(), 11u);
    }
  }
}

TEST(CookieFetcher, PassesExchangeFailuresThrough) {
  auto inner = std::make_shared<ScriptedFetcher>();
  // This failure is neither a timeout nor a cancellation, so it must arrive with its own type
  // rather than be translated.
  inner->thenFail("error sending request: refused");
  auto fetcher = createCookieFetcher({}, inner);
  EXPECT_THROW(fetcher->fetch(getOf("http://h/")), http::ExchangeError);
}

TEST(CookieFetcher, TimesOutAndCancelsWithTheirOwnKinds) {
  using Cause = http::ExchangeError::Cause;
  auto inner = std::make_shared<ScriptedFetcher>();
  // Queues one failure per cause, in the order in which the two calls below expect them.
  for (Cause cause : {Cause::TimedOut, Cause::Cancelled}) {
    inner->then([cause](const FetcherRequest&) -> FetcherResponse {
      throw http::ExchangeError("error sending request: stopped", cause);
    });
  }
  auto fetcher = createCookieFetcher(
      {}, inner, TransportLimits{std::chrono::milliseconds(150), std::chrono::milliseconds(250)});
  EXPECT_THROW(fetcher->fetch(getOf("http://h/")), TimeoutError);
  // The error comes from the scripted cause alone; the transport's own flag is still false, as
  // checked further down.
  EXPECT_THROW(fetcher->fetch(getOf("http://h/")), SessionClosedError);
  // The limits and the cancel flag travel with every exchange.
  const http::TransferControl sent = inner->seen().at(0).control;
  EXPECT_EQ(sent.connectTimeout, std::chrono::milliseconds(150));
  EXPECT_EQ(sent.stallTimeout, std::chrono::milliseconds(250));
  ASSERT_TRUE(sent.cancelled);
  EXPECT_FALSE(sent.cancelled->load());

  // Once cancelled, nothing more goes out.
  fetcher->cancel();
  // The control was copied before the cancel, yet it sees the change because the copy shares the
  // same flag. An exchange already running learns of it in this way.
  EXPECT_TRUE(sent.cancelled->load());
  EXPECT_THROW(fetcher->fetch(getOf("http://h/")), SessionClosedError);
  // Still two: the flag is tested before the inner transport is called, so the third call sent
  // nothing.
  EXPECT_EQ(inner->seen().size(), 2u);
}

}  // namespace
}  // namespace ardelle::pronote
