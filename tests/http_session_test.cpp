#include "net/http_session.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "test_site.h"

namespace quenlow {
namespace {

const std::string FAULT_BODY =
    "fault body 故障页 fault body 故障页 fault body 故障页 fault body 故障页 ";

std::string error_page(const std::string& text) {
  return "<html>\r\n<body>\r\n<h1>" + text + "</h1>\r\n</body>\r\n</html>\r\n";
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// One site for the suite. The environment points proxies and CA files at things
// that would break every request, so any case that passes proves the session
// ignores them.
class HttpSessionTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (test_site_missing_tool()) return;
    site_ = new TestSite;
    if (!site_->start({"--require-cookie"})) return;
    const std::string other = site_->certs_folder() + "/other_ca.pem";
    setenv("SSL_CERT_FILE", other.c_str(), 1);
    setenv("CURL_CA_BUNDLE", other.c_str(), 1);
    setenv("SSL_CERT_DIR", site_->certs_folder().c_str(), 1);
    setenv("https_proxy", "http://127.0.0.1:9", 1);
    setenv("HTTPS_PROXY", "http://127.0.0.1:9", 1);
    setenv("ALL_PROXY", "http://127.0.0.1:9", 1);
  }
  static void TearDownTestSuite() {
    delete site_;
    site_ = nullptr;
  }

  void SetUp() override {
    if (std::optional<std::string> missing = test_site_missing_tool()) {
      GTEST_SKIP() << "local test site cannot run: " << *missing;
    }
    ASSERT_NE(site_, nullptr);
    ASSERT_GT(site_->port(), 0) << "test site did not start";
    session_ = make_http_session(site_->ca_pem());
  }

  std::optional<std::string> get(const std::string& path) {
    return session_->get(site_->root() + path);
  }

  static TestSite* site_;
  std::unique_ptr<HttpSession> session_;
};

TestSite* HttpSessionTest::site_ = nullptr;

struct Case {
  const char* path;
  std::optional<std::string> body;  // no value: the request must fail
};

TEST_F(HttpSessionTest, AnswersAndFaults) {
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
      {"/fault/gbk", FAULT_BODY},
      {"/fault/gzip", FAULT_BODY},
      {"/fault/br", FAULT_BODY},
      {"/fault/cut", std::nullopt},
      {"/fault/closed", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // A fresh session each time, so no case rides on a connection another left.
    session_ = make_http_session(site_->ca_pem());
    EXPECT_EQ(get(c.path), c.body);
  }
}

TEST_F(HttpSessionTest, SessionGoesOnAfterAFailure) {
  EXPECT_EQ(get("/fault/cut"), std::nullopt);
  EXPECT_EQ(get("/fault/ok"), "ok");
}

TEST_F(HttpSessionTest, SendsNoUserAgentAndOffersEncodings) {
  const std::optional<std::string> echo = get("/_echo");
  ASSERT_TRUE(echo);
  EXPECT_EQ(echo->find("User-Agent"), std::string::npos) << *echo;
  EXPECT_EQ(echo->find("Cookie"), std::string::npos) << *echo;
  EXPECT_NE(echo->find("Accept-Encoding: "), std::string::npos) << *echo;
}

TEST_F(HttpSessionTest, BodyLimitIsCountedAfterDecoding) {
  const std::size_t limit = std::size_t{64} << 20;
  const std::optional<std::string> at_limit = get("/fault/size/" + std::to_string(limit));
  ASSERT_TRUE(at_limit);
  EXPECT_EQ(at_limit->size(), limit);
  EXPECT_EQ(get("/fault/size/" + std::to_string(limit + 1)), std::nullopt);
}

TEST_F(HttpSessionTest, KeepsTheConnectionBetweenRequests) {
  auto connections = [&] {
    const std::optional<std::string> stats = get("/_stats");
    EXPECT_TRUE(stats);
    return stats ? std::stoi(stats->substr(stats->find(' ') + 1)) : -1;
  };
  const int first = connections();
  EXPECT_EQ(get("/1_2/").has_value(), true);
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
  EXPECT_EQ(make_http_session(site_->ca_pem())->get(site_->root() + "/fault/cookie"), "no cookie");
  EXPECT_EQ(get("/fault/cookie"), "t0ken");
}

TEST_F(HttpSessionTest, TrustsOnlyTheGivenRoots) {
  const std::string other = "https://127.0.0.1:" + std::to_string(site_->other_ca_port());
  EXPECT_EQ(session_->get(other + "/fault/ok"), std::nullopt);
  // The listener itself is fine: with its own CA the same request succeeds.
  EXPECT_EQ(make_http_session(site_->other_ca_pem())->get(other + "/fault/ok"), "ok");
  EXPECT_EQ(make_http_session("")->get(site_->root() + "/fault/ok"), std::nullopt);
}

TEST_F(HttpSessionTest, RefusesPlainHttp) {
  const std::string plain = "http://127.0.0.1:" + std::to_string(site_->plain_port());
  EXPECT_EQ(session_->get(plain + "/fault/ok"), std::nullopt);
}

TEST_F(HttpSessionTest, SlowButSteadyBodyIsNotCutOff) {
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(get("/fault/drip"), FAULT_BODY);
  EXPECT_GT(seconds_since(start), 7.0);
}

TEST_F(HttpSessionTest, ServerThatNeverAnswersFailsAfterFiveSeconds) {
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(get("/fault/hang"), std::nullopt);
  const double waited = seconds_since(start);
  EXPECT_GT(waited, 4.5);
  EXPECT_LT(waited, 9.0);
}

TEST(HttpSessionStartUp, ServerThatComesUpLateIsReachedOnceItListens) {
  if (std::optional<std::string> missing = test_site_missing_tool()) {
    GTEST_SKIP() << "local test site cannot run: " << *missing;
  }
  TestSite late;
  ASSERT_TRUE(late.start({"--listen-after", "1"}));
  auto session = make_http_session(late.ca_pem());
  EXPECT_EQ(session->get(late.root() + "/fault/ok"), std::nullopt);
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_EQ(session->get(late.root() + "/fault/ok"), "ok");
}

TEST(HttpSessionStartUp, ConnectionsClosedAtOnceFailUntilTheServerAnswers) {
  if (std::optional<std::string> missing = test_site_missing_tool()) {
    GTEST_SKIP() << "local test site cannot run: " << *missing;
  }
  TestSite refusing;
  ASSERT_TRUE(refusing.start({"--refuse-first", "2"}));
  auto session = make_http_session(refusing.ca_pem());
  EXPECT_EQ(session->get(refusing.root() + "/fault/ok"), std::nullopt);
  EXPECT_EQ(session->get(refusing.root() + "/fault/ok"), std::nullopt);
  EXPECT_EQ(session->get(refusing.root() + "/fault/ok"), "ok");
}

}  // namespace
}  // namespace quenlow
