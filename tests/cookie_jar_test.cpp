#include "net/cookie_jar.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quenlow {
namespace {

// curl's list lines: domain, tailmatch, path, secure, expires, name, value.
std::string jar_line(const std::string& domain, const std::string& name,
                     const std::string& value = "v", const std::string& path = "/") {
  const bool tail = domain.starts_with('.');
  return domain + "\t" + (tail ? "TRUE" : "FALSE") + "\t" + path + "\tTRUE\t0\t" + name + "\t" +
         value;
}

TEST(CookieJar, ReadsCurlsListLines) {
  const std::string plain = jar_line("Site.Example", "a", "1", "/book/");
  const std::optional<JarCookie> cookie = read_jar_line(plain);
  ASSERT_TRUE(cookie);
  EXPECT_EQ(cookie->domain, "site.example");
  EXPECT_FALSE(cookie->tailmatch);
  EXPECT_EQ(cookie->name, "a");
  EXPECT_EQ(cookie->size, plain.size() + std::string("/book/").size() + COOKIE_RECORD);

  const std::string http_only = "#HttpOnly_" + jar_line(".example", "b", "");
  const std::optional<JarCookie> whole = read_jar_line(http_only);
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->domain, "example");
  EXPECT_TRUE(whole->tailmatch);
  EXPECT_EQ(whole->name, "b");

  for (const std::string bad : {"", "site\tFALSE\t/\tTRUE\t0\tname", "# comment"}) {
    EXPECT_EQ(read_jar_line(bad), std::nullopt) << bad;
  }
}

// The attributes' texts (Expires, Max-Age, Path twice) are what curl's list
// leaves out; the bound counts them twice, and the address for the domain
// and the path curl may take from it.
TEST(CookieJar, SetCookieLineBoundCountsTheAttributesTwice) {
  EXPECT_EQ(set_cookie_bound("Set-Cookie: a=b\r\n", 40), 17 + 120 + COOKIE_RECORD);
  const std::string expires(2400, 'x');
  const std::string line = "Set-Cookie: a=; Expires=" + expires + "\r\n";
  EXPECT_EQ(set_cookie_bound(line, 40), line.size() + line.size() - 14 + 120 + COOKIE_RECORD);
}

// The Host line names where a request went; its Cookie lines what went back.
TEST(CookieJar, SentCookiesAreTheNamesOfTheCookieLinesForTheirHost) {
  SentCookies sent;
  sent.note_request(
      "GET /1_1/ HTTP/1.1\r\nHost: WWW.Site.Example:8443\r\nCookie: visit=t0ken; "
      "theme=dark\r\nAccept: */*\r\n\r\n");
  sent.note_request(
      "GET /1_1/1.html HTTP/1.1\r\nHost: www.site.example\r\nCookie: visit=t\r\n\r\n");
  sent.note_request("GET / HTTP/1.1\r\nHost: [::1]:8443\r\nCookie: v6=1\r\n\r\n");
  sent.note_request("GET / HTTP/1.1\r\nHost: other.example\r\n\r\n");
  const struct {
    std::string line;
    std::size_t times;
  } cases[] = {
      {jar_line("www.site.example", "visit"), 2}, {jar_line("www.site.example", "theme"), 1},
      {jar_line(".site.example", "visit"), 2},  // for the whole domain
      {jar_line("site.example", "visit"), 0},   // for that host alone
      {jar_line(".ite.example", "visit"), 0},     {jar_line("other.example", "visit"), 0},
      {jar_line("www.site.example", "never"), 0}, {jar_line("::1", "v6"), 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(sent.times_sent(*read_jar_line(c.line)), c.times);
  }
  const std::size_t before = sent.bytes();
  const std::string visit = jar_line("www.site.example", "visit");
  const JarCookie kept = *read_jar_line(visit);
  sent.keep_only({&kept});
  EXPECT_LT(sent.bytes(), before);
  EXPECT_EQ(sent.times_sent(kept), 2u);
  const std::string theme = jar_line("www.site.example", "theme");
  EXPECT_EQ(sent.times_sent(*read_jar_line(theme)), 0u);
}

// All stay while they fit; else, within a quarter of the limit, those sent
// back, the most often sent first, then the others, newest first.
TEST(CookieJar, ChoosesTheCookiesSentBackFirst) {
  SentCookies sent;
  sent.note_request("GET / HTTP/1.1\r\nHost: site\r\nCookie: often=1; once1=1\r\n\r\n");
  sent.note_request("GET / HTTP/1.1\r\nHost: site\r\nCookie: often=1\r\n\r\n");
  const SentCookies none;
  const std::string value(600, 'v');
  // Names of one length, so that every cookie takes the same.
  std::vector<std::string> lines = {
      jar_line("site", "new01", value), jar_line("site", "once1", value),
      jar_line("site", "new02", value), jar_line("site", "often", value)};
  for (int i = 3; i <= 14; ++i) {
    lines.push_back(jar_line("site", (i < 10 ? "new0" : "new") + std::to_string(i), value));
  }
  std::vector<JarCookie> jar;
  for (const std::string& line : lines) jar.push_back(*read_jar_line(line));
  const std::size_t one = jar[0].size;
  for (const JarCookie& cookie : jar) ASSERT_EQ(cookie.size, one);
  const struct {
    const char* what;
    const SentCookies& sent;
    std::size_t limit;
    std::vector<std::size_t> kept;
  } cases[] = {
      {"all fit", sent, 16 * one, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
      {"the sent ones, then the newest", sent, 4 * 4 * one - 1, {1, 3, 15}},
      {"the sent ones", sent, 4 * 3 * one - 1, {1, 3}},
      {"the one sent most often", sent, 4 * 2 * one - 1, {3}},
      {"none", sent, 4 * one - 1, {}},
      {"none sent: the newest", none, 4 * 3 * one - 1, {14, 15}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const CookieChoice choice = choose_cookies(jar, c.sent, c.limit);
    EXPECT_EQ(choice.kept, c.kept);
    EXPECT_EQ(choice.dropped, c.kept.size() < jar.size());
  }
}

}  // namespace
}  // namespace quenlow
