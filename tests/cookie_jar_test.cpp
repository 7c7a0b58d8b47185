#include "net/cookie_jar.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quenlow {
namespace {

constexpr std::int64_t NOW = 1'800'000'000;
const std::string PAGE = "https://www.book.example.com/12_345/1.html";

TEST(CookieJar, SendsEachCookieOnlyWhereItBelongs) {
  const struct {
    const char* what;
    std::string line;
    std::string set_at = PAGE;
    std::string url;
    std::string sent;  // the Cookie header; "" when nothing is sent
  } cases[] = {
      {"the same page", "a=1", PAGE, PAGE, "a=1"},
      {"spaces around name and value", "  a =  1 ; Path=/", PAGE, PAGE, "a=1"},
      {"an empty value", "a=", PAGE, PAGE, "a="},
      {"the folder without a path", "a=1", PAGE, "https://www.book.example.com/12_345/9.html",
       "a=1"},
      {"not outside the folder", "a=1", PAGE, "https://www.book.example.com/1_2/", ""},
      {"a path is a whole segment", "a=1; Path=/12", PAGE, "https://www.book.example.com/12_345/",
       ""},
      {"a path ending in /", "a=1; Path=/12_345/", PAGE, "https://www.book.example.com/12_345/x",
       "a=1"},
      {"a path that is not one: the folder's", "a=1; Path=x", PAGE,
       "https://www.book.example.com/1_2/", ""},
      {"the query is no part of the path", "a=1", "https://h.example.com/?q=/x/y",
       "https://h.example.com/z", "a=1"},
      {"host only: not for a subdomain", "a=1; Path=/", PAGE, "https://m.www.book.example.com/",
       ""},
      {"host names ignore case", "a=1; Path=/", "https://WWW.Book.example.com/",
       "https://www.book.EXAMPLE.com/", "a=1"},
      {"a domain: for its hosts", "a=1; Path=/; Domain=.Book.Example.com", PAGE,
       "https://m.book.example.com/", "a=1"},
      {"a domain: not for a look-alike", "a=1; Path=/; Domain=book.example.com", PAGE,
       "https://evilbook.example.com/", ""},
      {"another site's domain is refused", "a=1; Path=/; Domain=other.example.com", PAGE,
       "https://other.example.com/", ""},
      {"a top-level domain is refused", "a=1; Path=/; Domain=com", PAGE, "https://other.com/", ""},
      {"an empty domain: host only", "a=1; Path=/; Domain=", PAGE,
       "https://m.www.book.example.com/", ""},
      {"an address's domain is itself", "a=1; Path=/; Domain=0.0.1", "https://127.0.0.1/",
       "https://127.0.0.1/", ""},
      {"an address as its own domain", "a=1; Path=/; Domain=127.0.0.1", "https://127.0.0.1/",
       "https://127.0.0.1:8443/", "a=1"},
      {"secure: only over https", "a=1; Secure", PAGE, "http://www.book.example.com/12_345/", ""},
      {"secure from plain http is refused", "a=1; Secure", "http://www.book.example.com/12_345/1",
       "https://www.book.example.com/12_345/1", ""},
      {"attributes ignore case", "a=1; PATH=/; SECURE; DOMAIN=book.example.com", PAGE,
       "https://book.example.com/x", "a=1"},
      {"no '=': no cookie", "a; Path=/", PAGE, PAGE, ""},
      {"no name: no cookie", "=1; Path=/", PAGE, PAGE, ""},
      {"a control character: no cookie", "a=1\r\nX-Injected: 1", PAGE, PAGE, ""},
      {"a NUL: no cookie", std::string("a=1\0b", 5), PAGE, PAGE, ""},
      {"a tab is no control", "a=1\t; Path=/", PAGE, PAGE, "a=1"},
      {"a name and value too long", "a=" + std::string(MAX_COOKIE_PAIR, 'x'), PAGE, PAGE, ""},
      {"just long enough", "a=" + std::string(MAX_COOKIE_PAIR - 1, 'x'), PAGE, PAGE,
       "a=" + std::string(MAX_COOKIE_PAIR - 1, 'x')},
      {"no address", "a=1", "not an address", PAGE, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CookieJar jar;
    jar.set(c.line, c.set_at, NOW);
    EXPECT_EQ(jar.header_for(c.url, NOW), c.sent);
  }
}

TEST(CookieJar, KeepsTheNewestValueAndExpiresOnTime) {
  const struct {
    const char* what;
    std::vector<std::string> lines;  // set in this order, at NOW
    std::int64_t asked_at;
    std::string sent;
  } cases[] = {
      {"a new value replaces the old", {"a=1", "a=2"}, NOW, "a=2"},
      {"another path is another cookie", {"a=1; Path=/", "a=2; Path=/12_345"}, NOW, "a=2; a=1"},
      {"longer paths first, then older",
       {"b=1; Path=/", "a=2; Path=/", "c=3; Path=/12_345/"},
       NOW,
       "c=3; b=1; a=2"},
      {"replaced, it keeps its place",
       {"a=1; Path=/", "b=2; Path=/", "a=3; Path=/"},
       NOW,
       "a=3; b=2"},
      {"until its Max-Age", {"a=1; Max-Age=60"}, NOW + 59, "a=1"},
      {"gone at its Max-Age", {"a=1; Max-Age=60"}, NOW + 60, ""},
      {"Max-Age=0 removes it", {"a=1", "a=2; Max-Age=0"}, NOW, ""},
      {"a negative Max-Age removes it", {"a=1", "a=2; Max-Age=-5"}, NOW, ""},
      {"removing another path's leaves this", {"a=1", "a=2; Path=/; Max-Age=0"}, NOW, "a=1"},
      {"an unreadable Max-Age is ignored", {"a=1; Max-Age=1x"}, NOW + 1'000'000, "a=1"},
      {"a huge Max-Age", {"a=1; Max-Age=99999999999999999999999"}, NOW + 1'000'000, "a=1"},
      {"Max-Age wins over Expires",
       {"a=1; Max-Age=60; Expires=Thu, 01 Jan 1970 00:00:00 GMT"},
       NOW,
       "a=1"},
      {"an Expires past removes it",
       {"a=1", "a=2; Expires=Thu, 01-Jan-1970 00:00:01 GMT"},
       NOW,
       ""},
      {"until its Expires", {"a=1; Expires=Sat, 16 Jan 2027 08:00:00 GMT"}, NOW + 86399, "a=1"},
      {"gone at its Expires", {"a=1; Expires=Sat, 16 Jan 2027 08:00:00 GMT"}, NOW + 86400, ""},
      {"an unreadable Expires is ignored", {"a=1; Expires=soon"}, NOW + 1'000'000, "a=1"},
      {"no expiry: the whole run", {"a=1"}, NOW + 100'000'000, "a=1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CookieJar jar;
    for (const std::string& line : c.lines) jar.set(line, PAGE, NOW);
    EXPECT_EQ(jar.header_for(PAGE, c.asked_at), c.sent);
  }
}

TEST(CookieJar, ReadsTheDatesSitesWrite) {
  const struct {
    std::string text;
    std::optional<std::int64_t> seconds;
  } cases[] = {
      {"Sun, 06 Nov 1994 08:49:37 GMT", 784111777},
      {"Sunday, 06-Nov-94 08:49:37 GMT", 784111777},
      {"Sun Nov  6 08:49:37 1994", 784111777},
      {"Sun, 06-Nov-1994 08:49:37 GMT", 784111777},
      {"6 november 1994 8:49:37", 784111777},
      {"Thu, 01 Jan 2037 00:00:00 GMT", 2114380800},
      {"Wed, 01 Jan 2070 00:00:00 GMT", 3155760000},
      {"01 Jan 05 00:00:00", 1104537600},
      {"Sun, 06 Nov 1994", std::nullopt},           // no time
      {"Sun, 31 Feb 1994 08:49:37", std::nullopt},  // no such day
      {"Sun, 06 Nov 1600 08:49:37", std::nullopt},
      {"Sun, 06 Nov 1994 24:00:00", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_cookie_date(c.text), c.seconds);
  }
}

// "a3" is a cookie of site a.example.com, set third; every cookie takes 10 bytes.
std::string kept_after(const std::vector<std::string>& names, const CookieLimits& limits) {
  CookieJar jar(limits);
  for (const std::string& name : names) {
    jar.set(name + "=" + std::string(10 - name.size(), 'v') + "; Path=/",
            "https://" + name.substr(0, 1) + ".example.com/", NOW);
  }
  std::string kept;
  for (const char* site : {"a", "b", "c"}) {
    const std::string header =
        jar.header_for(std::string("https://") + site + ".example.com/", NOW);
    for (std::size_t at = 0; at < header.size();) {
      kept += header.substr(at, 2) + " ";
      at = header.find("; ", at);
      at = at == std::string::npos ? header.size() : at + 2;
    }
  }
  return kept;
}

TEST(CookieJar, OldestGoFirstUntilEveryLimitHolds) {
  const struct {
    const char* what;
    std::vector<std::string> set;  // in the order set
    CookieLimits limits;
    std::string kept;
  } cases[] = {
      {"within every limit", {"a1", "a2", "b3"}, {2, 3, 30}, "a1 a2 b3 "},
      {"per site: only the site over it loses",
       {"b1", "a2", "a3", "a4", "a5"},
       {2, 10, 1000},
       "a4 a5 b1 "},
      {"per site, each site apart", {"a1", "b2", "a3", "b4", "a5", "b6"}, {1, 10, 1000}, "a5 b6 "},
      {"in all, whatever the site", {"a1", "a2", "c3", "b4"}, {10, 2, 1000}, "b4 c3 "},
      {"bytes in all", {"a1", "b2", "a3", "b4"}, {10, 10, 25}, "a3 b4 "},
      {"bytes: exactly at the limit stays", {"a1", "a2"}, {10, 10, 20}, "a1 a2 "},
      {"several limits at once", {"a1", "a2", "a3", "b4", "b5", "c6"}, {2, 3, 1000}, "b4 b5 c6 "},
      {"nothing allowed", {"a1"}, {0, 10, 1000}, ""},
      {"set again, it is new", {"a1", "a2", "a1", "a3"}, {2, 10, 1000}, "a1 a3 "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(kept_after(c.set, c.limits), c.kept);
  }
}

// The floods that must stay bounded: 400 pages of 60 new cookies of 3.9 KB,
// and of 200 small ones; the header keeps to what servers take.
TEST(CookieJar, AFloodStaysWithinTheDefaultLimits) {
  const CookieLimits limits;
  for (const auto& [per_page, size] : {std::pair{60, 3900}, std::pair{200, 100}}) {
    SCOPED_TRACE(per_page);
    CookieJar jar;
    std::string header;
    for (int page = 0; page < 400; ++page) {
      for (int i = 0; i < per_page; ++i) {
        jar.set("p" + std::to_string(page) + "c" + std::to_string(i) + "=" +
                    std::string(size, 'v') + "; Path=/; Secure",
                PAGE, NOW);
      }
      ASSERT_LE(jar.size(), limits.per_site);
      header = jar.header_for(PAGE, NOW);
      ASSERT_LE(header.size(), MAX_COOKIE_HEADER);
    }
    EXPECT_EQ(jar.size(), std::min<std::size_t>(limits.per_site, limits.total_bytes / (size + 8)));
    EXPECT_FALSE(header.empty());
  }
}

TEST(CookieJar, HeaderKeepsToItsLimits) {
  CookieJar jar({300, 1000, 1 << 20});
  for (int i = 0; i < 200; ++i) jar.set("c" + std::to_string(i) + "=1; Path=/", PAGE, NOW);
  std::string header = jar.header_for(PAGE, NOW);
  EXPECT_EQ(static_cast<std::size_t>(std::count(header.begin(), header.end(), '=')),
            MAX_COOKIES_SENT);
  EXPECT_TRUE(header.starts_with("c0=1; c1=1;")) << header.substr(0, 20);

  // One too large for what is left is passed over; the smaller after it still go.
  CookieJar full;
  full.set("a=" + std::string(4000, 'x') + "; Path=/", PAGE, NOW);
  full.set("b=" + std::string(4000, 'x') + "; Path=/", PAGE, NOW);
  full.set("c=" + std::string(4000, 'x') + "; Path=/", PAGE, NOW);
  full.set("d=1; Path=/", PAGE, NOW);
  header = full.header_for(PAGE, NOW);
  EXPECT_LE(header.size(), MAX_COOKIE_HEADER);
  EXPECT_TRUE(header.starts_with("a=")) << header.substr(0, 20);
  EXPECT_TRUE(header.ends_with("; d=1")) << header.substr(header.size() - 20);
  EXPECT_EQ(header.find("c="), std::string::npos);
}

}  // namespace
}  // namespace quenlow
