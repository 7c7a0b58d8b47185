#pragma once

// How the reader's proxy settings choose the proxy for an address: the
// variables curl and wget read, and the lists Windows keeps. Pure text rules;
// reading the settings is the platform's part (system_proxy.h).

#include <optional>
#include <string>
#include <string_view>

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

// The variables as set (no value: unset), each the lower-case name's value if
// set, else the upper-case one's.
struct ProxyVariables {
  std::optional<std::string> https_proxy;
  std::optional<std::string> all_proxy;
  std::optional<std::string> no_proxy;
};

// The route for an https address, as curl and wget choose it: https_proxy,
// else all_proxy, an empty one counting as unset; a proxy without a scheme is
// an HTTP proxy.
ProxyRoute route_from_variables(const ProxyVariables& variables);

// Whether a no_proxy list names the host as curl reads it: "*" alone for every host,
// else comma-separated names that match the host or a domain it is in. Only
// to tell the reader whose failure it was; curl itself applies the list.
bool no_proxy_names(std::string_view no_proxy, std::string_view host);

// The host (lower case, IPv6 without brackets) and port of an absolute address.
struct HostPort {
  std::string host;
  int port = 0;
};
std::optional<HostPort> host_and_port(std::string_view url);

// Windows's proxy list ("host:port" for every scheme, or per scheme
// "https=host:port;http=host:port;socks=host:port") and bypass list
// ("<local>;*.example.com;10.*"), as Internet Options and WinHTTP give them.
struct WindowsProxyList {
  std::string proxy;
  std::string bypass;
};

// The proxy that list gives an https address, empty for a direct connection:
// the https entry, else the one for every scheme, else the SOCKS one (which
// Windows speaks as SOCKS4).
std::string windows_proxy_for(const WindowsProxyList& list, const HostPort& target);

// Whether the bypass list names the host: entries are case-blind patterns with
// '*' for any run of characters, optionally with a scheme and a port; "<local>"
// names every host without a dot.
bool windows_bypasses(std::string_view bypass, const HostPort& target);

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

// The route for an https address: the automatic answer when the settings ask
// for one and it came, else the manual proxy (as Windows itself falls back),
// else direct.
ProxyRoute windows_route(const WindowsProxyConfig& config,
                         const std::optional<WindowsProxyAnswer>& automatic,
                         const HostPort& target);

}  // namespace quenlow
