/*
 * Checks four address functions against tables of inputs and expected results, printing the input
 * of a row that fails. An address that cannot be read is expected to give nullopt, or false when
 * two are compared. The rows for url_site set out what same_site then relies on: letter case, a
 * user part and a spelled-out default port make no difference.
 */
#include "net/url.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

namespace quenlow {
namespace {

using namespace std::string_literals;

TEST(Url, SiteIsSchemeHostAndPortAsCurlReadsThem) {
  struct Case {
    std::string url;
    std::optional<UrlSite> site;
  };
  const Case cases[] = {
      {"https://h.example/1_2/", UrlSite{"https", "h.example", 443}},
      {"HTTPS://H.Example:8443/x", UrlSite{"https", "h.example", 8443}},
      {"http://h.example", UrlSite{"http", "h.example", 80}},
      {"https://user:pw@h.example/", UrlSite{"https", "h.example", 443}},
      {"https://[::1]:9/", UrlSite{"https", "[::1]", 9}},
      {"https://127.0.0.1:8080/1.html", UrlSite{"https", "127.0.0.1", 8080}},
      {"", std::nullopt},
      {"/1_2/3.html", std::nullopt},
      {"https://h.example:99999/", std::nullopt},
      {"https://h.exa\0mple/"s, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(url_site(c.url), c.site) << c.url;
  }
}

TEST(Url, HostAndPortSplitOnceWithIpv6Brackets) {
  const struct {
    const char* text;
    const char* host;
    // nullopt means no port was written, while "h:" gives an empty one. Without brackets, more
    // than one colon means no split, so "fe80::1:443" stays whole.
    std::optional<std::string_view> port;
  } cases[] = {
      {"h.example", "h.example", std::nullopt},
      {"h.example:8080", "h.example", "8080"},
      {"*.example.com:443", "*.example.com", "443"},
      {"[::1]", "::1", std::nullopt},
      {"[::1]:9", "::1", "9"},
      {"::1", "::1", std::nullopt},  // no brackets: all of it is the address
      {"fe80::1:443", "fe80::1:443", std::nullopt},
      {"[::1]x", "[::1]x", std::nullopt},
      {"h:", "h", ""},
  };
  for (const auto& c : cases) {
    const HostAndPort parts = split_host_port(c.text);
    EXPECT_EQ(parts.host, c.host) << c.text;
    EXPECT_EQ(parts.port, c.port) << c.text;
  }
}

TEST(Url, SameSiteNeedsSchemeHostAndPortAlike) {
  const struct {
    const char* a;
    const char* b;
    bool same;
  } cases[] = {
      {"https://www.site.com/1_1/", "https://www.site.com/1_1/1.html", true},
      {"https://www.site.com/1_1/", "HTTPS://WWW.Site.com:443/x?y#z", true},
      {"https://www.site.com:8443/", "https://user@www.site.com:8443/", true},
      {"https://www.site.com/", "http://www.site.com/", false},
      {"https://www.site.com/", "HTTP://www.site.com:443/", false},
      {"https://www.site.com/", "https://www.site.com:8443/", false},
      {"https://www.site.com/", "https://other.com/", false},
      {"https://[::1]:8443/", "https://[::1]:8443/a", true},
      {"https://[::1]/", "https://[::1]:443/a", true},
      {"", "", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(same_site(c.a, c.b), c.same) << c.a << " " << c.b;
  }
}

TEST(Url, ResolvesAReferenceAsABrowserDoes) {
  // The closing slash matters: without it "1.html" would replace 12_345 and not go below it. The
  // port shows what a reference keeps: "/1_3/3.html" keeps 8443, "//other.example/1_3/4.html"
  // takes only the scheme.
  const std::string base = "https://h.example:8443/12_345/";
  struct Case {
    std::string reference;
    std::optional<std::string> resolved;
  };
  const Case cases[] = {
      {"/1_3/3.html", "https://h.example:8443/1_3/3.html"},
      {"1.html", "https://h.example:8443/12_345/1.html"},
      {"./2.html", "https://h.example:8443/12_345/2.html"},
      {"../9_9/2.html", "https://h.example:8443/9_9/2.html"},
      {"//h.example:8443/1_3/4.html", "https://h.example:8443/1_3/4.html"},
      {"//other.example/1_3/4.html", "https://other.example/1_3/4.html"},
      {"https://h.example:8443/1_3/3.html", "https://h.example:8443/1_3/3.html"},
      {"http://h.example/1.html", "http://h.example/1.html"},
      {"第一章.html", "https://h.example:8443/12_345/%E7%AC%AC%E4%B8%80%E7%AB%A0.html"},
      {"a b.html", "https://h.example:8443/12_345/a%20b.html"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(resolve_url(base, c.reference), c.resolved) << c.reference;
  }
  // A relative reference has nothing to build on when the base cannot be read.
  EXPECT_EQ(resolve_url("not an address", "1.html"), std::nullopt);
}

}  // namespace
}  // namespace quenlow
