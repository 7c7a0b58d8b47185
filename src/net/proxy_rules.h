#pragma once

// The proxy Windows's settings give an address, handed to curl. Pure text
// rules; reading the settings is the platform's part (system_proxy.h). On other
// systems curl reads the environment itself, with its own rules.

#include <optional>
#include <string>
#include <string_view>

#include "net/url.h"

namespace quenlow {

// A proxy as libcurl takes it.
struct ProxyRoute {
  // "scheme://[user:password@]host:port"; empty for a direct connection. It may
  // hold a password: never shown.
  std::string proxy;
  // Hosts reached directly all the same, in curl's form (comma separated).
  std::string no_proxy;
  bool operator==(const ProxyRoute&) const = default;
};

// Windows's proxy list ("host:port" for every scheme, or per scheme
// "https=host:port;http=host:port;socks=host:port") and bypass list
// ("<local>;*.example.com;10.*"), as Internet Options and WinHTTP give them.
struct WindowsProxyList {
  std::string proxy;
  std::string bypass;
};

// The proxy that list gives https addresses, empty for none: the https entry,
// else the one for every scheme, else the SOCKS one (which Windows speaks as
// SOCKS4).
std::string windows_proxy_for(const WindowsProxyList& list);

// A bypass list split by what curl's NOPROXY says exactly as Windows means it:
// "*", IP addresses, and IPv4 wildcards ending in ".*" (as address ranges). A
// name in NOPROXY would also name every host under it, and NOPROXY has no
// ports, patterns or "<local>": those entries stay Windows's, matched here.
struct WindowsBypass {
  std::string no_proxy;  // curl's form, comma separated
  std::string kept;      // the other entries, ';' separated
  bool operator==(const WindowsBypass&) const = default;
};
WindowsBypass windows_bypass_for_curl(std::string_view bypass);

// Whether the bypass list names the site by Windows's rule: entries are
// case-blind patterns with '*' for any run of characters, optionally with a
// scheme and a port; "<local>" names every host without a dot.
bool windows_bypasses(std::string_view bypass, const UrlSite& target);

// The current user's settings as WinHttpGetIEProxyConfigForCurrentUser reads them.
struct WindowsProxyConfig {
  bool auto_detect = false;
  std::string auto_config_url;
  WindowsProxyList manual;
};

// WinHttpGetProxyForUrl's answer for the address (auto-detect or the script).
struct WindowsProxyAnswer {
  bool named_proxy = false;  // WINHTTP_ACCESS_TYPE_NAMED_PROXY, else no proxy
  WindowsProxyList list;
};

bool uses_automatic_proxy(const WindowsProxyConfig& config);

// The route for an https site: the automatic answer when the settings ask for
// one and it came, else the manual proxy (as Windows itself falls back), else
// direct. The bypass entries curl can say go with the proxy; a kept entry that
// names the site makes the route direct.
ProxyRoute windows_route(const WindowsProxyConfig& config,
                         const std::optional<WindowsProxyAnswer>& automatic, const UrlSite& target);

}  // namespace quenlow
