// The WinHTTP session against the local site of tests/windows/https_site.py,
// which sets QUENLOW_TEST_SITE, QUENLOW_TEST_OTHER_SITE and QUENLOW_TEST_CA.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "net/http_session.h"

namespace quenlow {
namespace {

const std::string PAGE = "\xE9\xA1\xB5\xE9\x9D\xA2 text\xE3\x80\x80ok";

std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

class WinHttpSession : public ::testing::Test {
 protected:
  void SetUp() override {
    site_ = "https://" + env("QUENLOW_TEST_SITE");
    other_site_ = "https://" + env("QUENLOW_TEST_OTHER_SITE");
    if (env("QUENLOW_TEST_SITE").empty()) GTEST_SKIP() << "runs under tests/windows/https_site.py";
    std::ifstream file(env("QUENLOW_TEST_CA"), std::ios::binary);
    std::ostringstream pem;
    pem << file.rdbuf();
    ca_pem_ = pem.str();
    ASSERT_NE(ca_pem_.find("BEGIN CERTIFICATE"), std::string::npos);
  }

  std::string site_, other_site_, ca_pem_;
};

TEST_F(WinHttpSession, AnswersAndFailures) {
  struct Case {
    std::string path;
    std::optional<std::string> body;
  };
  const Case cases[] = {
      {"/page", PAGE},  // declared charset=gbk: the bytes come back as they are
      {"/missing", "not here"},
      {"/error", "broken"},
      {"/redirect", PAGE},
      {"/redirect-full", PAGE},
      {"/dir/redirect-relative", "in dir"},
      {"/loop", std::nullopt},
      {"/to-http", std::nullopt},
      {"/to-other-ca", std::nullopt},
      {"/cut", std::nullopt},
      {"/too-big", std::nullopt},
  };
  auto session = make_http_session(ca_pem_);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(session->get(site_ + c.path), c.body);
  }
}

// Wine (8.0) does not implement WINHTTP_OPTION_DECOMPRESSION; Windows 8.1 and later do.
bool under_wine() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

TEST_F(WinHttpSession, AcceptsCompressedBodies) {
  if (under_wine()) GTEST_SKIP() << "Wine's WinHTTP does not decompress";
  EXPECT_EQ(make_http_session(ca_pem_)->get(site_ + "/gzip"), PAGE);
}

TEST_F(WinHttpSession, TrustsOnlyTheGivenRootsForTheRightName) {
  auto session = make_http_session(ca_pem_);
  EXPECT_EQ(session->get(other_site_ + "/page"), std::nullopt);
  // The right server, called by a name its certificate does not hold.
  const std::string port = site_.substr(site_.rfind(':'));
  EXPECT_EQ(session->get("https://127.0.0.1" + port + "/page"), std::nullopt);
  EXPECT_EQ(session->get(site_ + "/page"), PAGE);

  auto trusts_nothing = make_http_session("");
  EXPECT_EQ(trusts_nothing->get(site_ + "/page"), std::nullopt);
}

TEST_F(WinHttpSession, RefusesAddressesItCannotUse) {
  auto session = make_http_session(ca_pem_);
  std::string plain = site_;
  plain.replace(0, 5, "http");
  EXPECT_EQ(session->get(plain + "/page"), std::nullopt);
  EXPECT_EQ(session->get("not an address"), std::nullopt);
  EXPECT_EQ(session->get(""), std::nullopt);
}

TEST_F(WinHttpSession, KeepsCookiesAndTheConnection) {
  auto session = make_http_session(ca_pem_);
  EXPECT_EQ(session->get(site_ + "/need-cookie"), "cookie none");
  EXPECT_EQ(session->get(site_ + "/set-cookie"), "set");
  EXPECT_EQ(session->get(site_ + "/need-cookie"), "cookie reader=r1");
  // Every request so far, and this one, came over one connection.
  EXPECT_EQ(session->get(site_ + "/served"), "4");
}

TEST_F(WinHttpSession, GivesUpOnSilenceButNotOnASlowBody) {
  auto session = make_http_session(ca_pem_);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(session->get(site_ + "/hang"), std::nullopt);
  // The server stays silent for 8 s; the wait must end before.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(7500));
  // One byte a second for 7 s never waits 5 s for data.
  EXPECT_EQ(session->get(site_ + "/drip"), "0123456");
}

}  // namespace
}  // namespace quenlow
