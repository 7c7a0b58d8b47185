#pragma once

// Addresses read by curl's own URL parser, the one that carries the request,
// so that what we decide about an address is what curl will do with it.

#include <optional>
#include <string>
#include <string_view>

namespace quenlow {

// What tells one site from another.
struct UrlSite {
  std::string scheme;  // lower case
  std::string host;    // lower case; an IPv6 address in brackets, as curl gives it
  int port = 0;        // the scheme's default when the address names none
  bool operator==(const UrlSite&) const = default;
};

// A host as an address or a list writes it, an IPv6 address without its
// brackets: the name a certificate holds and a bypass list matches.
std::string_view without_brackets(std::string_view host);

// "host", "host:port", "[v6]" or "[v6]:port" as a Host header or a list entry
// writes it: the host without its brackets and the port's text, if any. An
// IPv6 address without brackets is all host. Lists hold globs ("*.example.com")
// that curl's parser refuses, so this is the one split by hand.
struct HostAndPort {
  std::string_view host;
  std::optional<std::string_view> port;
};
HostAndPort split_host_port(std::string_view text);

// The site of an absolute address; none when curl cannot read it.
std::optional<UrlSite> url_site(std::string_view url);

// Whether both addresses can be read and name the same scheme, host and port.
bool same_site(std::string_view a, std::string_view b);

// The absolute address that reference, as written in the page at base, points
// to, resolved as a browser resolves a link (relative, "./", "../", "//host/...",
// or absolute). Bytes that cannot stand in an address are percent-encoded
// first. None when the result cannot be read.
std::optional<std::string> resolve_url(std::string_view base, std::string_view reference);

}  // namespace quenlow
