#include "net/proxy_auth.h"

#include <gtest/gtest.h>

#include <string_view>

namespace quenlow {
namespace {

// Only an HTTP proxy answers 407, and gets the logon schemes; SOCKS keeps
// curl's defaults, under which its connections are reused.
TEST(ProxyAuthTest, OnlyAnHttpProxyIsOfferedLogonSchemes) {
  const struct {
    std::string_view proxy;
    bool http;
  } cases[] = {
      {"http://127.0.0.1:3128", true},
      {"HTTP://proxy:8080", true},
      {"https://proxy:443", true},
      {"proxy.example:8080", true},  // no scheme: curl takes it as HTTP
      {"http://user:p%40ss@proxy:8080", true},
      {"socks5://user:pw@127.0.0.1:1080", false},
      {"socks5h://127.0.0.1:1080", false},
      {"socks4://127.0.0.1:1080", false},
      {"", false},  // direct
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.proxy);
    EXPECT_EQ(is_http_proxy(c.proxy), c.http);
  }
}

}  // namespace
}  // namespace quenlow
