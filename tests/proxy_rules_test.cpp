#include "net/proxy_rules.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace quenlow {
namespace {

const HostPort SITE{"novels.example.com", 443};

TEST(ProxyRules, VariablesChooseAsCurlAndWgetDo) {
  struct Case {
    ProxyVariables variables;
    ProxyRoute expected;
  };
  const Case cases[] = {
      {{}, {"", ""}},
      {{"http://proxy:3128", std::nullopt, std::nullopt}, {"http://proxy:3128", ""}},
      // No scheme: an HTTP proxy.
      {{"proxy:3128", std::nullopt, std::nullopt}, {"http://proxy:3128", ""}},
      {{std::nullopt, "socks5h://127.0.0.1:1080", std::nullopt}, {"socks5h://127.0.0.1:1080", ""}},
      // https_proxy comes first; an empty one counts as unset.
      {{"http://a:1", "socks5://b:2", std::nullopt}, {"http://a:1", ""}},
      {{"", "socks5://b:2", std::nullopt}, {"socks5://b:2", ""}},
      // Credentials pass to curl as written (percent-encoded), for curl to decode.
      {{"http://us%40er:p%3Ass@proxy:8080", std::nullopt, std::nullopt},
       {"http://us%40er:p%3Ass@proxy:8080", ""}},
      {{std::nullopt, "socks5://u:p@[::1]:1080", "localhost,.example.com"},
       {"socks5://u:p@[::1]:1080", "localhost,.example.com"}},
      // no_proxy alone changes nothing but is still passed on, overriding the environment.
      {{std::nullopt, std::nullopt, "*"}, {"", "*"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(route_from_variables(c.variables), c.expected)
        << c.variables.https_proxy.value_or("-") << " " << c.variables.all_proxy.value_or("-");
  }
}

// Whose failure a refused connection was depends on whether curl bypassed the proxy.
TEST(ProxyRules, NoProxyNamesHostsAsCurlDoes) {
  const struct {
    const char* no_proxy;
    const char* host;
    bool names;
  } cases[] = {
      {"", "novels.example.com", false},
      {"*", "novels.example.com", true},
      {"example.com", "novels.example.com", true},
      {".example.com", "novels.example.com", true},
      {"example.com", "example.com", true},
      {"Example.COM", "novels.example.com.", true},
      {"ample.com", "novels.example.com", false},
      {"novels.example.com", "example.com", false},
      {"localhost, 127.0.0.1 ,example.org", "127.0.0.1", true},
      {"localhost,example.org", "127.0.0.1", false},
      {"*.example.com", "novels.example.com", false},  // no wildcards in curl's list
      {"localhost,*", "novels.example.com", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(no_proxy_names(c.no_proxy, c.host), c.names) << c.no_proxy << " / " << c.host;
  }
}

TEST(ProxyRules, HostAndPortOfAnAddress) {
  struct Case {
    std::string url;
    std::optional<std::string> host;
    int port;
  };
  const Case cases[] = {
      {"https://Novels.Example.com/1_2/", "novels.example.com", 443},
      {"https://127.0.0.1:8443/1_2/3.html?x=1", "127.0.0.1", 8443},
      {"http://h/", "h", 80},
      {"https://user:pw@h:9#top", "h", 9},
      {"https://[::1]:444/", "::1", 444},
      {"https://[::1]/", "::1", 443},
      {"novels.example.com/1_2/", std::nullopt, 0},
      {"https:///path", std::nullopt, 0},
      {"https://h:x1/", std::nullopt, 0},
      {"https://[::1/", std::nullopt, 0},
  };
  for (const Case& c : cases) {
    const std::optional<HostPort> got = host_and_port(c.url);
    ASSERT_EQ(got.has_value(), c.host.has_value()) << c.url;
    if (!got) continue;
    EXPECT_EQ(got->host, *c.host) << c.url;
    EXPECT_EQ(got->port, c.port) << c.url;
  }
}

TEST(ProxyRules, WindowsProxyListPerScheme) {
  struct Case {
    std::string proxy;
    std::string expected;
  };
  const Case cases[] = {
      {"", ""},
      {"proxy:8080", "http://proxy:8080"},
      {"  proxy:8080 ; other:1 ", "http://proxy:8080"},
      {"http=h:80;https=s:443;ftp=f:21", "http://s:443"},
      {"HTTPS=s:443", "http://s:443"},
      // Only a proxy for plain HTTP: https goes direct, as in Windows.
      {"http=h:80", ""},
      {"http=h:80;all:3128", "http://all:3128"},
      {"socks=127.0.0.1:1080", "socks4://127.0.0.1:1080"},
      {"socks=127.0.0.1:1080;https=s:443", "http://s:443"},
      {"https=", ""},
      {"https=http://s:443", "http://s:443"},
      {"socks5h://127.0.0.1:1080", "socks5h://127.0.0.1:1080"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(windows_proxy_for({c.proxy, ""}, SITE), c.expected) << c.proxy;
  }
}

TEST(ProxyRules, WindowsBypassList) {
  struct Case {
    std::string bypass;
    HostPort target;
    bool bypassed;
  };
  const Case cases[] = {
      {"", SITE, false},
      {"<local>", {"intranet", 443}, true},
      {"<local>", SITE, false},
      {"<local>", {"::1", 443}, false},
      {"novels.example.com", SITE, true},
      {"NOVELS.example.COM", SITE, true},
      // No wildcard: that host alone.
      {"example.com", SITE, false},
      {"*.example.com", SITE, true},
      {"*.example.com", {"example.com", 443}, false},
      {".example.com", SITE, true},
      {"*example*", SITE, true},
      {"novels.*.com", SITE, true},
      {"novels.*.org", SITE, false},
      {"10.*", {"10.1.2.3", 443}, true},
      {"10.*", {"110.1.2.3", 443}, false},
      {"*", SITE, true},
      {"<-loopback>", {"127.0.0.1", 443}, false},
      // Any separator Windows writes, and the entry among others.
      {"a.b; c.d ,novels.example.com", SITE, true},
      {"<local>;*.example.com", SITE, true},
      // A port or a scheme narrows the entry.
      {"novels.example.com:443", SITE, true},
      {"novels.example.com:8443", SITE, false},
      {"https://novels.example.com", SITE, true},
      {"http://novels.example.com", SITE, false},
      {"[::1]:443", {"::1", 443}, true},
      {"[::1]", {"::1", 443}, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(windows_bypasses(c.bypass, c.target), c.bypassed)
        << c.bypass << " / " << c.target.host << ":" << c.target.port;
  }
  // A host the list bypasses gets no proxy at all.
  EXPECT_EQ(windows_proxy_for({"proxy:8080", "*.example.com"}, SITE), "");
}

TEST(ProxyRules, WindowsRouteFromTheSettingsAndWinHttpsAnswer) {
  const WindowsProxyList manual{"manual:8080", "<local>"};
  const WindowsProxyAnswer script_proxy{true, {"pac1:3128;pac2:3128", ""}};
  const WindowsProxyAnswer script_direct{false, {"", ""}};
  struct Case {
    const char* what;
    WindowsProxyConfig config;
    std::optional<WindowsProxyAnswer> automatic;
    std::string expected;
  };
  const Case cases[] = {
      {"nothing set", {}, std::nullopt, ""},
      {"manual", {false, "", manual}, std::nullopt, "http://manual:8080"},
      {"script's first proxy",
       {false, "http://wpad/proxy.pac", manual},
       script_proxy,
       "http://pac1:3128"},
      {"auto-detect's proxy", {true, "", {}}, script_proxy, "http://pac1:3128"},
      {"script says DIRECT", {false, "http://wpad/proxy.pac", manual}, script_direct, ""},
      {"script not resolved: the manual proxy",
       {true, "http://wpad/proxy.pac", manual},
       std::nullopt,
       "http://manual:8080"},
      {"auto-detect not resolved, nothing manual", {true, "", {}}, std::nullopt, ""},
      {"the answer's bypass",
       {true, "", {}},
       WindowsProxyAnswer{true, {"pac1:3128", "*.example.com"}},
       ""},
      {"the answer is named but empty", {true, "", manual}, WindowsProxyAnswer{true, {"", ""}}, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(windows_route(c.config, c.automatic, SITE), (ProxyRoute{c.expected, ""})) << c.what;
  }
}

}  // namespace
}  // namespace quenlow
