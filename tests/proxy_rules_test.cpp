#include "net/proxy_rules.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace quenlow {
namespace {

const UrlSite SITE{"https", "novels.example.com", 443};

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
    EXPECT_EQ(windows_proxy_for({c.proxy, ""}), c.expected) << c.proxy;
  }
}

TEST(ProxyRules, WindowsBypassList) {
  struct Case {
    std::string bypass;
    UrlSite target;
    bool bypassed;
  };
  const Case cases[] = {
      {"", SITE, false},
      {"<local>", {"https", "intranet", 443}, true},
      {"<local>", SITE, false},
      {"<local>", {"https", "[::1]", 443}, false},
      {"novels.example.com", SITE, true},
      {"NOVELS.example.COM", SITE, true},
      // No wildcard: that host alone.
      {"example.com", SITE, false},
      {"*.example.com", SITE, true},
      {"*.example.com", {"https", "example.com", 443}, false},
      {".example.com", SITE, true},
      {"*example*", SITE, true},
      {"novels.*.com", SITE, true},
      {"novels.*.org", SITE, false},
      {"10.*", {"https", "10.1.2.3", 443}, true},
      {"10.*", {"https", "110.1.2.3", 443}, false},
      {"*", SITE, true},
      {"<-loopback>", {"https", "127.0.0.1", 443}, false},
      // Any separator Windows writes, and the entry among others.
      {"a.b; c.d ,novels.example.com", SITE, true},
      {"<local>;*.example.com", SITE, true},
      // A port or a scheme narrows the entry.
      {"novels.example.com:443", SITE, true},
      {"novels.example.com:8443", SITE, false},
      {"https://novels.example.com", SITE, true},
      {"http://novels.example.com", SITE, false},
      {"[::1]:443", {"https", "[::1]", 443}, true},
      {"[::1]", {"https", "[::1]", 443}, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(windows_bypasses(c.bypass, c.target), c.bypassed)
        << c.bypass << " / " << c.target.host << ":" << c.target.port;
  }
}

// What NOPROXY says exactly goes to curl; the rest stays Windows's, matched here.
TEST(ProxyRules, WindowsBypassListForCurl) {
  struct Case {
    std::string bypass;
    WindowsBypass expected;
  };
  const Case cases[] = {
      {"", {"", ""}},
      {"*", {"*", ""}},
      {"127.0.0.1;10.*", {"127.0.0.1,10.0.0.0/8", ""}},
      {"192.168.*; 172.16.5.*", {"192.168.0.0/16,172.16.5.0/24", ""}},
      {"[::1];fe80::1", {"::1,fe80::1", ""}},
      {"https://10.1.2.3", {"10.1.2.3", ""}},
      // Another scheme's entry, and the markers with nothing to add, are dropped.
      {"http://10.1.2.3;<-loopback>", {"", ""}},
      // Names (NOPROXY would also take every host under them), patterns, ports
      // and <local> are Windows's.
      {"<local>;Intranet;*.example.com;10.*.1.2;10.1.2.3:8443",
       {"", "<local>;intranet;*.example.com;10.*.1.2;10.1.2.3:8443"}},
      {"256.1.1.1;1.2.3.4.5;*.*", {"", "256.1.1.1;1.2.3.4.5;*.*"}},
      {"novels.example.com,127.0.0.1", {"127.0.0.1", "novels.example.com"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(windows_bypass_for_curl(c.bypass), c.expected) << c.bypass;
  }
}

TEST(ProxyRules, WindowsRouteFromTheSettingsAndWinHttpsAnswer) {
  const WindowsProxyList manual{"manual:8080", "<local>"};
  const WindowsProxyAnswer script_proxy{true, {"pac1:3128;pac2:3128", ""}};
  const WindowsProxyAnswer script_direct{false, {"", ""}};
  struct Case {
    const char* what;
    WindowsProxyConfig config;
    std::optional<WindowsProxyAnswer> automatic;
    ProxyRoute expected;
  };
  const Case cases[] = {
      {"nothing set", {}, std::nullopt, {}},
      {"manual", {false, "", manual}, std::nullopt, {"http://manual:8080", ""}},
      {"manual, bypassed by a kept entry",
       {false, "", {"manual:8080", "*.example.com"}},
       std::nullopt,
       {}},
      {"manual, the addresses bypassed handed to curl",
       {false, "", {"manual:8080", "<local>;10.*;127.0.0.1"}},
       std::nullopt,
       {"http://manual:8080", "10.0.0.0/8,127.0.0.1"}},
      {"script's first proxy",
       {false, "http://wpad/proxy.pac", manual},
       script_proxy,
       {"http://pac1:3128", ""}},
      {"auto-detect's proxy", {true, "", {}}, script_proxy, {"http://pac1:3128", ""}},
      {"script says DIRECT", {false, "http://wpad/proxy.pac", manual}, script_direct, {}},
      {"script not resolved: the manual proxy",
       {true, "http://wpad/proxy.pac", manual},
       std::nullopt,
       {"http://manual:8080", ""}},
      {"auto-detect not resolved, nothing manual", {true, "", {}}, std::nullopt, {}},
      {"the answer's bypass",
       {true, "", {}},
       WindowsProxyAnswer{true, {"pac1:3128", "*.example.com"}},
       {}},
      {"the answer is named but empty", {true, "", manual}, WindowsProxyAnswer{true, {"", ""}}, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(windows_route(c.config, c.automatic, SITE), c.expected) << c.what;
  }
}

}  // namespace
}  // namespace quenlow
