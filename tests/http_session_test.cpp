// The libcurl session (the system's on Linux, the static Schannel build in
// quenlow.exe) against the local site
// of tests/site/test_site.py, which ctest starts around this program:
//   test_site.py run --require-cookie -- quenlow_tests --gtest_filter=HttpSessionTest.*
//   test_site.py run --listen-when listen -- quenlow_tests --gtest_filter=HttpSessionLateListen.*
//   test_site.py run --refuse-first 2 -- quenlow_tests --gtest_filter=HttpSessionRefuseFirst.*
// Names are "localhost": curl's Schannel backend matches DNS names only, never an IP address.
#include "net/http_session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "console/lines.h"
#include "test_util.h"

namespace quenlow {
namespace {

// Both builds decode gzip; brotli is in the system's libcurl, not in quenlow.exe's.
#ifdef _WIN32
const bool DECODES_BR = false;
void set_env(const char* name, const std::string& value) { _putenv_s(name, value.c_str()); }
#else
const bool DECODES_BR = true;
void set_env(const char* name, const std::string& value) { setenv(name, value.c_str(), 1); }
#endif

const std::string FAULT_BODY =
    "fault body 故障页 fault body 故障页 fault body 故障页 fault body 故障页 ";

std::string error_page(const std::string& text) {
  return "<html>\r\n<body>\r\n<h1>" + text + "</h1>\r\n</body>\r\n</html>\r\n";
}

std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::string percent_encoded(const std::string& text) {
  static constexpr char HEX[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    out += '%';
    out += HEX[c >> 4];
    out += HEX[c & 0x0F];
  }
  return out;
}

// The text of the answer, whatever its status; no value when the request failed.
std::optional<std::string> text_of(HttpSession& session, const std::string& url) {
  std::optional<HttpResponse> response = session.get(url, {}).response;
  if (!response) return std::nullopt;
  return std::move(response->text);
}

// The site that test_site.py run passes in the environment.
struct Site {
  std::string root, other_ca_root, plain_root, ca_pem, other_ca_pem;
};

std::optional<Site> site_from_env() {
  if (env("QUENLOW_TEST_SITE_PORT").empty()) return std::nullopt;
  return Site{"https://localhost:" + env("QUENLOW_TEST_SITE_PORT"),
              "https://localhost:" + env("QUENLOW_TEST_OTHER_CA_PORT"),
              "http://localhost:" + env("QUENLOW_TEST_PLAIN_PORT"),
              read_file(env("QUENLOW_TEST_CERTS") + "/ca.pem"),
              read_file(env("QUENLOW_TEST_CERTS") + "/other_ca.pem")};
}

#define SKIP_WITHOUT_SITE(site)                                                              \
  if (!(site)) {                                                                             \
    GTEST_SKIP() << "needs the local site: tests/site/test_site.py run [options] -- "        \
                    "<this program> --gtest_filter=<suite> (see the top of this test file)"; \
  }

class HttpSessionTest : public testing::Test {
 protected:
  // The environment points CA files, and the proxy of plain http:// addresses,
  // at things that would break every request, so any case that passes proves
  // the session ignores them. The proxy of https addresses is the reader's
  // (the end-to-end tests run real ones); test_site.py runs these without one.
  static void SetUpTestSuite() {
    if (env("QUENLOW_TEST_CERTS").empty()) return;
    const std::string other = env("QUENLOW_TEST_CERTS") + "/other_ca.pem";
    set_env("SSL_CERT_FILE", other);
    set_env("CURL_CA_BUNDLE", other);
    set_env("SSL_CERT_DIR", env("QUENLOW_TEST_CERTS"));
    for (const char* proxy : {"http_proxy", "HTTP_PROXY"}) set_env(proxy, "http://127.0.0.1:9");
  }

  void SetUp() override {
    site_ = site_from_env();
    SKIP_WITHOUT_SITE(site_);
    ASSERT_NE(site_->ca_pem.find("BEGIN CERTIFICATE"), std::string::npos);
    ASSERT_NE(site_->other_ca_pem.find("BEGIN CERTIFICATE"), std::string::npos);
    session_ = make_http_session(site_->ca_pem);
  }

  std::optional<std::string> get(const std::string& path) {
    return text_of(*session_, site_->root + path);
  }

  // Requests that reached a listener of the site ("main", "other" or "plain"), as
  // /_stats counts them; -1 when that cannot be read.
  int requests_on(const std::string& listener) {
    const std::optional<std::string> stats =
        text_of(*make_http_session(site_->ca_pem), site_->root + "/_stats");
    const std::string label = "\n" + listener + " requests ";
    const std::size_t at = stats ? stats->find(label) : std::string::npos;
    return at == std::string::npos ? -1 : std::stoi(stats->substr(at + label.size()));
  }

  std::optional<Site> site_;
  std::unique_ptr<HttpSession> session_;
};

TEST_F(HttpSessionTest, AnswersAndFaults) {
  struct Case {
    const char* path;
    std::optional<std::string> body;  // no value: the request must fail
  };
  const Case cases[] = {
      {"/fault/ok", "ok"},
      {"/fault/redirect-once", FAULT_BODY},
      {"/fault/redirect-loop", std::nullopt},
      {"/fault/redirect-http", std::nullopt},
      {"/fault/404", error_page("404 Not Found 页面不存在")},
      {"/fault/500", error_page("500 Internal Server Error 服务器错误")},
      {"/no/such/page", error_page("404 Not Found 页面不存在")},
      // Decoded as it arrives: each ill-formed sequence becomes U+FFFD.
      {"/fault/badutf8", FAULT_BODY + "<!-- A\uFFFD\uFFFDB\uFFFD(C\uFFFD\uFFFD\uFFFD -->\r\n"},
      {"/fault/gbk", FAULT_BODY},  // the declared charset changes nothing
      {"/fault/gzip", FAULT_BODY},
      // Not offered, so the site answers 406 rather than send what cannot be undone.
      {"/fault/br", DECODES_BR ? FAULT_BODY : "encoding br not accepted"},
      {"/fault/cut", std::nullopt},
      {"/fault/closed", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // A fresh session each time, so no case rides on a connection another left.
    session_ = make_http_session(site_->ca_pem);
    EXPECT_EQ(get(c.path), c.body);
  }
}

// Every form of Location a site may send.
TEST_F(HttpSessionTest, FollowsEachFormOfRedirect) {
  const std::string host = site_->root.substr(std::string("https:").size());
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"/fault/_redirect?to=ok", "ok"},
      {"/fault/_redirect?to=/fault/ok", "ok"},
      {"/fault/_redirect?to=?x", FAULT_BODY},  // the same path, another query
      {"/_redirect?to=" + site_->root + "/fault/ok", "ok"},
      {"/_redirect?to=" + host + "/fault/ok", "ok"},
      {"/_redirect?to=" + site_->plain_root + "/fault/ok", std::nullopt},
      {"/_redirect?to=" + site_->other_ca_root + "/fault/ok", std::nullopt},
      // As curl reads them: one slash after the scheme still starts the host,
      // an address with no slash at all is none, and a 304 is followed too.
      {"/_redirect?to=https:/" + host.substr(2) + "/fault/ok", "ok"},
      {"/fault/_redirect?to=https:fault/ok", std::nullopt},
      {"/fault/moved?status=304&to=/fault/ok", "ok"},
      {"/fault/moved?status=308&to=ok", "ok"},
  };
  for (const auto& [path, body] : cases) {
    SCOPED_TRACE(path);
    EXPECT_EQ(get(path), body);
  }
}

// The answer says where it came from: the last address of the chain, as
// curl asked for it, against which the page's own links are read.
TEST_F(HttpSessionTest, GivesTheAddressTheAnswerCameFrom) {
  const std::pair<std::string, std::string> cases[] = {
      {"/fault/ok", "/fault/ok"},
      {"/fault/_redirect?to=/book/8_2/", "/book/8_2/"},
      {"/fault/_redirect?to=ok", "/fault/ok"},
      {"/fault/_redirect?to=_redirect%3Fto%3D..%252F1_2%252F", "/1_2/"},
  };
  for (const auto& [path, came_from] : cases) {
    SCOPED_TRACE(path);
    const HttpResult result = session_->get(site_->root + path, AttemptLimits{});
    ASSERT_TRUE(result.response);
    EXPECT_EQ(result.response->url, site_->root + came_from);
  }
}

TEST_F(HttpSessionTest, SessionGoesOnAfterAFailure) {
  EXPECT_EQ(get("/fault/cut"), std::nullopt);
  EXPECT_EQ(get("/fault/ok"), "ok");
}

// The headers a browser-era client sends, naming the program, and no others
// invented: no cookie before the site sets one, no referer.
TEST_F(HttpSessionTest, SendsItsHeadersAndOffersOnlyWhatItDecodes) {
  const std::optional<std::string> echo = get("/_echo");
  ASSERT_TRUE(echo);
  const std::string version = QUENLOW_VERSION;
  ASSERT_FALSE(version.empty());
  const std::string lines[] = {"User-Agent: Mozilla/5.0 (compatible; Quenlow/" + version + ")\n",
                               "Accept: text/html,application/xhtml+xml,*/*;q=0.8\n",
                               "Accept-Language: zh-CN,zh;q=0.9\n"};
  for (const std::string& line : lines) {
    EXPECT_NE(echo->find(line), std::string::npos) << line << *echo;
  }
  EXPECT_EQ(user_agent(), "Mozilla/5.0 (compatible; Quenlow/" + version + ")");
  EXPECT_EQ(echo->find("Cookie"), std::string::npos) << *echo;
  EXPECT_EQ(echo->find("Referer"), std::string::npos) << *echo;
  const std::size_t start = echo->find("Accept-Encoding: ");
  ASSERT_NE(start, std::string::npos) << *echo;
  const std::string offered = echo->substr(start, echo->find('\n', start) - start);
  EXPECT_NE(offered.find("gzip"), std::string::npos) << offered;
  EXPECT_EQ(offered.find("br") != std::string::npos, DECODES_BR) << offered;
}

TEST_F(HttpSessionTest, TextLimitIsCountedAfterBothDecodings) {
  const std::size_t limit = MAX_PAGE_TEXT;
  // Bytes that are not UTF-8 count three each: a third of the limit is all it takes.
  const struct {
    std::string path;
    std::size_t text_size;  // 0: too large, an empty page
  } cases[] = {
      {"/fault/size/" + std::to_string(limit), limit},
      {"/fault/size/" + std::to_string(limit + 1), 0},
      {"/fault/size/" + std::to_string(limit / 3) + "/ff", limit / 3 * 3},
      {"/fault/size/" + std::to_string(limit / 3 + 1) + "/ff", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const std::optional<std::string> text = get(c.path);
    ASSERT_TRUE(text);
    EXPECT_EQ(text->size(), c.text_size);
  }
}

// What the fetcher needs to honour a busy site: the status and Retry-After of
// the last response, whatever came before it in a redirect chain.
TEST_F(HttpSessionTest, GivesTheStatusAndRetryAfter) {
  const struct {
    std::string path;
    long status;
    std::optional<std::string> retry_after;
  } cases[] = {
      {"/fault/ok", 200, std::nullopt},
      {"/fault/404", 404, std::nullopt},
      {"/fault/503", 503, std::nullopt},
      {"/fault/retry-after?status=429&value=12", 429, "12"},
      {"/fault/retry-after?status=503&value=Sun,%2006%20Nov%201994%2008:49:37%20GMT", 503,
       "Sun, 06 Nov 1994 08:49:37 GMT"},
      {"/fault/_redirect?to=retry-after%3Fstatus%3D429%26value%3D7", 429, "7"},
      {"/fault/retry-after?status=301&value=3&location=ok", 200, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const std::optional<HttpResponse> response = session_->get(site_->root + c.path, {}).response;
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, c.status);
    EXPECT_EQ(response->retry_after, c.retry_after);
  }
}

// A site that sets new cookies on every page: curl keeps them while what it
// holds fits the session's limit; past it, as many as fit in a quarter of it
// stay, those curl has sent back most often first, and the answer says some
// went. The request's long address makes the session's bound of what a page
// added (the address counted for each cookie) far more than curl keeps, so
// the jar is looked at on every page here, and trimmed only once it truly
// holds too much.
TEST_F(HttpSessionTest, CookieJarKeepsTheCookiesSentBackPastItsLimit) {
  const std::size_t limit = 20000;  // a page's ten cookies take some 4,700 bytes
  auto session = make_http_session(site_->ca_pem, limit);
  const std::string pad(2000, 'x');
  const auto names = [](int page) {
    std::string out;
    for (int i = 0; i < 10; ++i) out += "p" + std::to_string(page) + "c" + std::to_string(i) + "\n";
    return out;
  };
  // Four pages fit; the fifth takes the jar past the limit, and only the first
  // page's cookies, sent back with every request since, fit in a quarter of
  // it; then there is room again.
  const struct {
    bool dropped;
    std::string held;
  } pages[] = {
      {false, names(0)},
      {false, names(0) + names(1)},
      {false, names(0) + names(1) + names(2)},
      {false, names(0) + names(1) + names(2) + names(3)},
      {true, names(0)},
      {false, names(0) + names(5)},
  };
  for (int page = 0; page < 6; ++page) {
    SCOPED_TRACE(page);
    const HttpResult set = session->get(
        site_->root + "/fault/cookies?n=10&size=50&page=" + std::to_string(page) + "&pad=" + pad,
        {});
    ASSERT_TRUE(set.response);
    EXPECT_EQ(set.response->text, "set");
    EXPECT_EQ(set.response->cookies_dropped, pages[page].dropped);
    EXPECT_EQ(text_of(*session, site_->root + "/fault/cookie-names"), pages[page].held);
  }
}

// Each request of a redirect chain carries the cookies of its own address:
// those the answer before it set, and none that belong to another path, the
// first address's among them. (Other hosts' are the jar's own test: under
// Wine no second host name has a certificate that verifies.)
TEST_F(HttpSessionTest, EachRedirectCarriesTheCookiesOfItsAddress) {
  const struct {
    const char* what;
    std::string attributes;
    std::string location;
    std::string sent;
  } cases[] = {
      {"set on the redirect, sent on the next request", "; Path=/", "/fault/cookie-names",
       "p0c0\np0c1\n"},
      {"not outside its path", "; Path=/fault/x", "/fault/cookie-names", ""},
      {"the first address's path is not the next one's", "; Path=/fault/cookies",
       "/fault/cookie-names", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto session = make_http_session(site_->ca_pem);
    EXPECT_EQ(text_of(*session, site_->root + "/fault/cookies?n=2&size=1&page=0&attributes=" +
                                    percent_encoded(c.attributes) +
                                    "&location=" + percent_encoded(c.location)),
              c.sent);
  }
}

TEST_F(HttpSessionTest, KeepsTheConnectionBetweenRequests) {
  auto connections = [&] {
    const std::optional<std::string> stats = get("/_stats");
    EXPECT_TRUE(stats);
    return stats ? std::stoi(stats->substr(stats->find(' ') + 1)) : -1;
  };
  const int first = connections();
  EXPECT_TRUE(get("/1_2/"));
  EXPECT_EQ(connections(), first);
  EXPECT_EQ(connections(), first);
}

TEST_F(HttpSessionTest, SendsBackTheCookieTheSiteSet) {
  const std::string content = "<div id=\"content\">";
  const std::optional<std::string> before = get("/1_2/1.html");
  ASSERT_TRUE(before);
  EXPECT_EQ(before->find(content), std::string::npos);
  ASSERT_TRUE(get("/1_2/"));
  const std::optional<std::string> after = get("/1_2/1.html");
  ASSERT_TRUE(after);
  EXPECT_NE(after->find(content), std::string::npos);
  // Kept by this session only.
  EXPECT_EQ(text_of(*make_http_session(site_->ca_pem), site_->root + "/fault/cookie"), "no cookie");
  EXPECT_EQ(get("/fault/cookie"), "t0ken");
}

// The certificate is judged before the request goes out: a server whose certificate
// fails learns nothing, not even the path asked for.
TEST_F(HttpSessionTest, TrustsOnlyTheGivenRootsAndSendsNothingToOthers) {
  const int before = requests_on("other");
  ASSERT_GE(before, 0);
  EXPECT_EQ(text_of(*session_, site_->other_ca_root + "/fault/ok"), std::nullopt);
  EXPECT_EQ(get("/_redirect?to=" + site_->other_ca_root + "/fault/ok"), std::nullopt);
  EXPECT_EQ(text_of(*make_http_session(site_->ca_pem), site_->other_ca_root + "/fault/ok"),
            std::nullopt);
  EXPECT_EQ(requests_on("other"), before);
  // The listener itself is fine, and counted: with its own CA the same request succeeds.
  EXPECT_EQ(text_of(*make_http_session(site_->other_ca_pem), site_->other_ca_root + "/fault/ok"),
            "ok");
  EXPECT_EQ(requests_on("other"), before + 1);
  EXPECT_EQ(text_of(*make_http_session(""), site_->root + "/fault/ok"), std::nullopt);
}

// Without roots of its own the session trusts the system's, which hold neither
// test CA: both listeners fail as certificates, and learn nothing (under Wine,
// where Schannel checks no chain itself, the check before the request does). The CA
// variables of the environment, pointing at the other CA, change nothing.
TEST_F(HttpSessionTest, SystemRootsTrustNeitherTestCa) {
  const int main_before = requests_on("main");
  const int other_before = requests_on("other");
  ASSERT_GE(main_before, 0);
  for (const std::string& root : {site_->root, site_->other_ca_root}) {
    SCOPED_TRACE(root);
    // Twice: the refused connection is not used again either.
    auto session = make_http_session(std::nullopt);
    for (int attempt = 0; attempt < 2; ++attempt) {
      const HttpResult result = session->get(root + "/fault/ok", {});
      EXPECT_FALSE(result.response);
      EXPECT_EQ(result.failure.kind, FailureKind::certificate)
          << line::failure_reason(result.failure);
    }
  }
  // Each count read takes one request on the main listener.
  EXPECT_EQ(requests_on("main"), main_before + 2);
  EXPECT_EQ(requests_on("other"), other_before);
}

TEST_F(HttpSessionTest, RefusesAddressesItCannotUse) {
  EXPECT_EQ(text_of(*session_, site_->plain_root + "/fault/ok"), std::nullopt);
  EXPECT_EQ(text_of(*session_, "not an address"), std::nullopt);
  EXPECT_EQ(text_of(*session_, ""), std::nullopt);
}

// Headers that fit curl's bound, and an address at the session's, go through.
TEST_F(HttpSessionTest, AnswersAtTheBoundsAreRead) {
  EXPECT_EQ(get("/fault/headers?count=250&size=1000"), FAULT_BODY);
  EXPECT_EQ(get("/fault/headers?count=1&size=90000"), FAULT_BODY);
  const std::string path = "/fault/ok?";
  EXPECT_EQ(get(path + std::string(MAX_ADDRESS - site_->root.size() - path.size(), 'a')), "ok");
}

TEST_F(HttpSessionTest, SlowButSteadyBodyIsNotCutOff) {
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(get("/fault/drip"), FAULT_BODY);
  EXPECT_GT(seconds_since(start), 7.0);
}

// A redirect's body is held to the page's rate floor, not to the wait for
// data: 2,000 bytes at 200 a second, pieces half a second apart, take five
// times this wait and are followed.
TEST_F(HttpSessionTest, SlowButSteadyRedirectBodyIsFollowed) {
  const auto start = std::chrono::steady_clock::now();
  const HttpResult result = session_->get(site_->root + "/fault/moved?status=302&to=ok&body=slow",
                                          {.wait_s = 2, .slow_window_s = SLOW_WINDOW_S});
  ASSERT_TRUE(result.response) << line::failure_reason(result.failure);
  EXPECT_EQ(result.response->text, "ok");
  EXPECT_GT(seconds_since(start), 9.0);
}

// What the reader is told depends on the kind: each failure the site can
// stage, as the engine of this build reports it.
TEST_F(HttpSessionTest, FailuresHaveTheirKind) {
  const struct {
    std::string url;
    FailureKind kind;
  } cases[] = {
      {site_->other_ca_root + "/fault/ok", FailureKind::certificate},
      {site_->root + "/fault/redirect-http", FailureKind::redirect_to_http},
      {site_->root + "/_redirect?to=" + site_->plain_root + "/fault/ok",
       FailureKind::redirect_to_http},
      {site_->root + "/_redirect?to=" + site_->other_ca_root + "/fault/ok",
       FailureKind::redirect_to_other_site},
      {site_->root + "/fault/redirect-loop", FailureKind::redirect_loop},
      // A Location curl cannot read leaves the chain on this site: no other site's fault.
      {site_->root + "/fault/_redirect?to=https:fault/ok", FailureKind::bad_location},
      {site_->root + "/_redirect?to=javascript:alert(1)", FailureKind::redirect_to_other_scheme},
      {site_->root + "/_redirect?to=data:text/html,x", FailureKind::redirect_to_other_scheme},
      {site_->root + "/_redirect?to=ftp://localhost/x", FailureKind::redirect_to_other_scheme},
      // curl's bound on all of one transfer's headers, and on one line of them.
      {site_->root + "/fault/headers?count=400&size=1000", FailureKind::headers_too_large},
      {site_->root + "/fault/headers?count=1&size=120000", FailureKind::headers_too_large},
      {site_->root + "/fault/_redirect?to=headers%3Fcount%3D400%26size%3D1000",
       FailureKind::headers_too_large},
      // Never sent: curl would send a part and wait.
      {site_->root + "/fault/ok?" + std::string(MAX_ADDRESS, 'a'), FailureKind::address_too_long},
      {site_->root + "/fault/moved?status=302&to=ok&body=endless", FailureKind::bad_response},
      {site_->root + "/fault/cut", FailureKind::bad_response},
      {site_->root + "/fault/closed", FailureKind::bad_response},
      // No status line (curl's HTTP/0.9), first or at the end of a redirect.
      {site_->root + "/fault/no-status", FailureKind::bad_response},
      {site_->root + "/fault/_redirect?to=no-status", FailureKind::bad_response},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    session_ = make_http_session(site_->ca_pem);
    const HttpResult result = session_->get(c.url, {});
    EXPECT_FALSE(result.response);
    EXPECT_EQ(result.failure.kind, c.kind) << line::failure_reason(result.failure);
  }
}

// No answer within the wait, or a page that comes below the rate floor, fails
// the attempt then.
TEST_F(HttpSessionTest, AttemptEndsAtItsLimits) {
  const struct {
    const char* path;
    AttemptLimits limits;
    Failure failure;
    double at_least, at_most;  // seconds
  } cases[] = {
      {"/fault/hang", {}, {FailureKind::timed_out, 5}, 4.5, 9.0},
      {"/fault/hang", {2}, {FailureKind::timed_out, 2}, 1.5, 6.0},
      // A redirect's body is never read: one that does not end, however fast
      // it comes, is cut once it is larger than any page.
      {"/fault/moved?status=302&to=ok&body=endless", {}, {FailureKind::bad_response}, 0.0, 9.0},
      // The window is the attempt's: a redirect's body below the floor is cut too.
      {"/fault/moved?status=302&to=ok&body=slow",
       {.wait_s = 5, .slow_window_s = 3},
       {FailureKind::too_slow, 3},
       2.5,
       8.0},
      // Half a second between pieces: never stalls, never ends in time.
      // 4 bytes a second: never still for the wait, and the window after
      // the headers brings less than the floor.
      {"/fault/trickle",
       {},
       {FailureKind::too_slow, SLOW_WINDOW_S},
       SLOW_WINDOW_S - 0.5,
       SLOW_WINDOW_S + 5.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const auto start = std::chrono::steady_clock::now();
    const HttpResult result = session_->get(site_->root + c.path, c.limits);
    const double waited = seconds_since(start);
    EXPECT_FALSE(result.response);
    EXPECT_EQ(result.failure, c.failure) << line::failure_reason(result.failure);
    EXPECT_GT(waited, c.at_least);
    EXPECT_LT(waited, c.at_most);
  }
}

// Under --listen-when listen: the port opens once this test makes the file
// "listen" in the certificate folder, however long the program took to start
// (Wine may take many seconds). The site looks for it every 50 ms, so the same
// session asks until it answers.
TEST(HttpSessionLateListen, ServerThatComesUpLateIsReachedOnceItListens) {
  const std::optional<Site> site = site_from_env();
  SKIP_WITHOUT_SITE(site);
  auto session = make_http_session(site->ca_pem);
  const HttpResult first = session->get(site->root + "/fault/ok", {});
  ASSERT_FALSE(first.response) << "the port listens already";
  EXPECT_EQ(first.failure.kind, FailureKind::refused) << line::failure_reason(first.failure);
  ASSERT_TRUE(std::ofstream(env("QUENLOW_TEST_CERTS") + "/listen").good());
  const auto start = std::chrono::steady_clock::now();
  std::optional<std::string> body;
  int attempts = 0;
  double longest = 0;  // a refused connection fails at once; a longer attempt hung somewhere
  while (!body && seconds_since(start) < 15) {
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    const auto attempt = std::chrono::steady_clock::now();
    body = text_of(*session, site->root + "/fault/ok");
    ++attempts;
    longest = std::max(longest, seconds_since(attempt));
  }
  EXPECT_EQ(body, "ok") << attempts << " attempts, the longest " << longest << " s";
}

// Under --refuse-first 2.
TEST(HttpSessionRefuseFirst, ConnectionsClosedAtOnceFailUntilTheServerAnswers) {
  const std::optional<Site> site = site_from_env();
  SKIP_WITHOUT_SITE(site);
  auto session = make_http_session(site->ca_pem);
  EXPECT_EQ(text_of(*session, site->root + "/fault/ok"), std::nullopt);
  EXPECT_EQ(text_of(*session, site->root + "/fault/ok"), std::nullopt);
  EXPECT_EQ(text_of(*session, site->root + "/fault/ok"), "ok");
}

}  // namespace
}  // namespace quenlow
