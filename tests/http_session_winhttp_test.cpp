// The WinHTTP session against the local site of tests/site/test_site.py, started
// around this program by "test_site.py run --require-cookie -- ...". Names are
// "localhost": Wine's WinHTTP cannot match a certificate to an IP address.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <utility>

#include "net/http_session.h"

namespace quenlow {
namespace {

// Several paths on the test site are expected to answer with exactly these bytes, trailing space
// included, so an edit here must be matched by what the site sends.
const std::string FAULT_BODY =
    "fault body 故障页 fault body 故障页 fault body 故障页 fault body 故障页 ";

// The CR LF line ends are part of the comparison: the 404 and 500 cases expect the session to hand
// back the page's body byte for byte despite the error status.
std::string error_page(const std::string& text) {
  return "<html>\r\n<body>\r\n<h1>" + text + "</h1>\r\n</body>\r\n</html>\r\n";
}

// Building a std::string from a null pointer is undefined, so an unset variable becomes "".
// Callers therefore can't tell unset from empty.
std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// A file that can't be opened gives "" rather than an error; SetUp notices that by looking for a
// certificate marker in the result.
std::string read_file(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Wine (8.0) does not implement WINHTTP_OPTION_DECOMPRESSION; Windows 8.1 and later do.
bool under_wine() {
  // Wine's ntdll exports wine_get_version and the Windows one does not. GetModuleHandleW takes no
  // reference on the module, so there is nothing to free.
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

// googletest builds a new fixture object for each test, so cookies and connections held by
// session_ do not carry over from one test to the next.
class WinHttpSession : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp also keeps the test body from running, which matters because session_ is
    // still null at this point.
    if (env("QUENLOW_TEST_SITE_PORT").empty()) {
      GTEST_SKIP() << "runs under tests/site/test_site.py run --require-cookie";
    }
    site_ = "https://localhost:" + env("QUENLOW_TEST_SITE_PORT");
    other_ca_site_ = "https://localhost:" + env("QUENLOW_TEST_OTHER_CA_PORT");
    plain_site_ = "http://localhost:" + env("QUENLOW_TEST_PLAIN_PORT");
    ca_pem_ = read_file(env("QUENLOW_TEST_CERTS") + "/ca.pem");
    other_ca_pem_ = read_file(env("QUENLOW_TEST_CERTS") + "/other_ca.pem");
    // An empty or wrong CA file would make the tests that expect a failed request pass for the
    // wrong reason. A fatal failure here stops the test body from running at all.
    ASSERT_NE(ca_pem_.find("BEGIN CERTIFICATE"), std::string::npos);
    ASSERT_NE(other_ca_pem_.find("BEGIN CERTIFICATE"), std::string::npos);
    session_ = make_http_session(ca_pem_);
  }

  // The path is joined to the site's address as it is, so it must bring its own leading slash.
  std::optional<std::string> get(const std::string& path) { return session_->get(site_ + path); }

  std::string site_, other_ca_site_, plain_site_, ca_pem_, other_ca_pem_;
  std::unique_ptr<HttpSession> session_;
};

TEST_F(WinHttpSession, AnswersAndFaults) {
  struct Case {
    const char* path;
    std::optional<std::string> body;  // no value: the request must fail
  };
  // An error status still counts as an answer with a body, while a cut or closed connection and a
  // redirect to http give no value. The bad UTF-8 must come back unrepaired. Its literal is split
  // in two because "\xfeB" would read the B as another hex digit.
  const Case cases[] = {
      {"/fault/ok", "ok"},
      {"/fault/redirect-once", FAULT_BODY},
      {"/fault/redirect-loop", std::nullopt},
      {"/fault/redirect-http", std::nullopt},
      {"/fault/404", error_page("404 Not Found 页面不存在")},
      {"/fault/500", error_page("500 Internal Server Error 服务器错误")},
      {"/no/such/page", error_page("404 Not Found 页面不存在")},
      {"/fault/badutf8", FAULT_BODY + "<!-- A\xff\xfe"
                                      "B\xc3(C\xed\xa0\x80 -->\r\n"},
      {"/fault/gbk", FAULT_BODY},  // the declared charset changes nothing
      {"/fault/cut", std::nullopt},
      {"/fault/closed", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // A fresh session each time, so no case rides on a connection another left.
    session_ = make_http_session(ca_pem_);
    // Comparing whole optionals keeps a failed request apart from an empty body: std::nullopt is
    // not equal to "".
    EXPECT_EQ(get(c.path), c.body);
  }
}

// Location resolution is this backend's own code: every form a site may send.
TEST_F(WinHttpSession, FollowsEachFormOfRedirect) {
  const std::string host = site_.substr(std::string("https:").size());
  // A relative target replaces the last part of the path, so "ok" sent from /fault/_redirect leads
  // to /fault/ok. The last two targets must fail although they name the same host: one drops to
  // http, the other leads to a listener whose CA the session was not given.
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"/fault/_redirect?to=ok", "ok"},
      {"/fault/_redirect?to=/fault/ok", "ok"},
      {"/fault/_redirect?to=?x", FAULT_BODY},  // the same path, another query
      {"/_redirect?to=" + site_ + "/fault/ok", "ok"},
      {"/_redirect?to=" + host + "/fault/ok", "ok"},
      {"/_redirect?to=" + plain_site_ + "/fault/ok", std::nullopt},
      {"/_redirect?to=" + other_ca_site_ + "/fault/ok", std::nullopt},
  };
  for (const auto& [path, body] : cases) {
    SCOPED_TRACE(path);
    EXPECT_EQ(get(path), body);
  }
}

// The body that breaks off must not leave the session, or a connection it keeps, in a state that
// spoils the next request.
TEST_F(WinHttpSession, SessionGoesOnAfterAFailure) {
  EXPECT_EQ(get("/fault/cut"), std::nullopt);
  EXPECT_EQ(get("/fault/ok"), "ok");
}

TEST_F(WinHttpSession, AcceptsCompressedBodies) {
  if (under_wine()) GTEST_SKIP() << "Wine's WinHTTP does not decompress";
  EXPECT_EQ(get("/fault/gzip"), FAULT_BODY);
}

TEST_F(WinHttpSession, SendsNoUserAgentOrCookieOfItsOwn) {
  // Nothing has been requested before this in the test, so a cookie seen in the echo could not
  // have come from the site.
  const std::optional<std::string> echo = get("/_echo");
  ASSERT_TRUE(echo);
  EXPECT_EQ(echo->find("User-Agent"), std::string::npos) << *echo;
  EXPECT_EQ(echo->find("Cookie"), std::string::npos) << *echo;
}

TEST_F(WinHttpSession, BodyLimit) {
  // The limit is inclusive: 64 << 20 is 67108864 bytes, which must arrive whole, and 67108865 must
  // fail.
  const std::size_t limit = std::size_t{64} << 20;
  const std::optional<std::string> at_limit = get("/fault/size/" + std::to_string(limit));
  ASSERT_TRUE(at_limit);
  EXPECT_EQ(at_limit->size(), limit);
  EXPECT_EQ(get("/fault/size/" + std::to_string(limit + 1)), std::nullopt);
}

TEST_F(WinHttpSession, TrustsOnlyTheGivenRoots) {
  EXPECT_EQ(session_->get(other_ca_site_ + "/fault/ok"), std::nullopt);
  // The listener itself is fine: with its own CA the same request succeeds.
  EXPECT_EQ(make_http_session(other_ca_pem_)->get(other_ca_site_ + "/fault/ok"), "ok");
  // An empty list of roots has to mean that no certificate is accepted, not that the check is
  // turned off.
  EXPECT_EQ(make_http_session("")->get(site_ + "/fault/ok"), std::nullopt);
}

TEST_F(WinHttpSession, RefusesAddressesItCannotUse) {
  EXPECT_EQ(session_->get(plain_site_ + "/fault/ok"), std::nullopt);
  EXPECT_EQ(session_->get("not an address"), std::nullopt);
  EXPECT_EQ(session_->get(""), std::nullopt);
}

TEST_F(WinHttpSession, KeepsTheConnectionBetweenRequests) {
  // The count is the number after the first space of the stats text. A failed request is reported
  // by EXPECT_TRUE and gives -1, since ASSERT_TRUE can't be used in a lambda that returns a value.
  auto connections = [&] {
    const std::optional<std::string> stats = get("/_stats");
    EXPECT_TRUE(stats);
    return stats ? std::stoi(stats->substr(stats->find(' ') + 1)) : -1;
  };
  // The stats request itself uses a connection, so this first count is the baseline. A session
  // that reconnected for each request would raise the later counts.
  const int first = connections();
  EXPECT_TRUE(get("/1_2/"));
  EXPECT_EQ(connections(), first);
  EXPECT_EQ(connections(), first);
}

TEST_F(WinHttpSession, SendsBackTheCookieTheSiteSet) {
  const std::string content = "<div id=\"content\">";
  // Without the cookie the site still answers, but the page lacks its content block. Visiting
  // /1_2/ is what brings the cookie, so the order of these three requests is the test.
  const std::optional<std::string> before = get("/1_2/1.html");
  ASSERT_TRUE(before);
  EXPECT_EQ(before->find(content), std::string::npos);
  ASSERT_TRUE(get("/1_2/"));
  const std::optional<std::string> after = get("/1_2/1.html");
  ASSERT_TRUE(after);
  EXPECT_NE(after->find(content), std::string::npos);
  // Kept by this session only.
  EXPECT_EQ(make_http_session(ca_pem_)->get(site_ + "/fault/cookie"), "no cookie");
  EXPECT_EQ(get("/fault/cookie"), "t0ken");
}

TEST_F(WinHttpSession, SlowButSteadyBodyIsNotCutOff) {
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(get("/fault/drip"), FAULT_BODY);
  // The lower bound shows that the body really was slow. It took longer than the five seconds
  // after which a silent server is given up, so that limit can't apply to the whole transfer.
  EXPECT_GT(seconds_since(start), 7.0);
}

TEST_F(WinHttpSession, ServerThatNeverAnswersFailsAfterFiveSeconds) {
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(get("/fault/hang"), std::nullopt);
  const double waited = seconds_since(start);
  // The bounds leave room for timer slack around five seconds, and the upper one still catches a
  // wait that is run twice, which would take about ten.
  EXPECT_GT(waited, 4.5);
  EXPECT_LT(waited, 9.0);
}

}  // namespace
}  // namespace quenlow
