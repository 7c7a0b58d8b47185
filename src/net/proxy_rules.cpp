#include "net/proxy_rules.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "net/ascii_text.h"

namespace quenlow {
namespace {

bool is_digits(std::string_view text) {
  if (text.empty() || text.size() > 5) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

int to_port(std::string_view digits) {
  int port = 0;
  for (char c : digits) port = port * 10 + (c - '0');
  return port;
}

// Windows's lists are separated by ';', and in places by spaces or commas.
std::vector<std::string_view> list_entries(std::string_view list) {
  std::vector<std::string_view> entries;
  std::size_t at = 0;
  while (at < list.size()) {
    const std::size_t end = list.find_first_of("; \t\r\n,", at);
    const std::string_view entry = list.substr(at, end - at);
    if (!entry.empty()) entries.push_back(entry);
    if (end == std::string_view::npos) break;
    at = end + 1;
  }
  return entries;
}

// '*' stands for any run of characters; both sides in lower case.
bool glob_matches(std::string_view pattern, std::string_view text) {
  std::size_t p = 0, t = 0;
  std::size_t star = std::string_view::npos, star_text = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      star_text = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++star_text;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

std::string with_scheme(std::string_view proxy, std::string_view scheme) {
  if (proxy.find("://") != std::string_view::npos) return std::string(proxy);
  return std::string(scheme) + "://" + std::string(proxy);
}

}  // namespace

ProxyRoute route_from_variables(const ProxyVariables& variables) {
  ProxyRoute route;
  for (const auto& value : {variables.https_proxy, variables.all_proxy}) {
    if (value && !value->empty()) {
      route.proxy = with_scheme(*value, "http");
      break;
    }
  }
  if (variables.no_proxy) route.no_proxy = *variables.no_proxy;
  return route;
}

bool no_proxy_names(std::string_view no_proxy, std::string_view host) {
  if (!host.empty() && host.back() == '.') host.remove_suffix(1);
  const std::string name = lower(host);
  if (no_proxy == "*") return true;
  std::size_t at = 0;
  while (at <= no_proxy.size()) {
    std::size_t end = no_proxy.find(',', at);
    if (end == std::string_view::npos) end = no_proxy.size();
    std::string_view entry = no_proxy.substr(at, end - at);
    while (!entry.empty() && (entry.front() == ' ' || entry.front() == '\t'))
      entry.remove_prefix(1);
    while (!entry.empty() && (entry.back() == ' ' || entry.back() == '\t')) entry.remove_suffix(1);
    if (!entry.empty() && entry.front() == '.') entry.remove_prefix(1);
    if (!entry.empty() && entry.back() == '.') entry.remove_suffix(1);
    const std::string pattern = lower(entry);
    if (!pattern.empty() &&
        (name == pattern || (name.size() > pattern.size() && name.ends_with(pattern) &&
                             name[name.size() - pattern.size() - 1] == '.'))) {
      return true;
    }
    at = end + 1;
  }
  return false;
}

std::optional<HostPort> host_and_port(std::string_view url) {
  const std::size_t scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos) return std::nullopt;
  const std::string scheme = lower(url.substr(0, scheme_end));
  std::string_view authority = url.substr(scheme_end + 3);
  authority = authority.substr(0, authority.find_first_of("/?#"));
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
    authority.remove_prefix(at + 1);
  }
  HostPort target;
  std::string_view port;
  if (authority.starts_with('[')) {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    target.host = lower(authority.substr(1, close - 1));
    const std::string_view rest = authority.substr(close + 1);
    if (rest.starts_with(':')) port = rest.substr(1);
  } else {
    const std::size_t colon = authority.find(':');
    target.host = lower(authority.substr(0, colon));
    if (colon != std::string_view::npos) port = authority.substr(colon + 1);
  }
  if (target.host.empty()) return std::nullopt;
  if (!port.empty()) {
    if (!is_digits(port)) return std::nullopt;
    target.port = to_port(port);
  } else {
    target.port = scheme == "http" ? 80 : 443;
  }
  return target;
}

std::string windows_proxy_for(const WindowsProxyList& list, const HostPort& target) {
  if (windows_bypasses(list.bypass, target)) return {};
  std::string for_https, for_all, socks;
  for (const std::string_view entry : list_entries(list.proxy)) {
    const std::size_t equals = entry.find('=');
    if (equals == std::string_view::npos) {
      if (for_all.empty()) for_all = with_scheme(entry, "http");
      continue;
    }
    const std::string scheme = lower(entry.substr(0, equals));
    const std::string_view proxy = entry.substr(equals + 1);
    if (proxy.empty()) continue;
    if (scheme == "https" && for_https.empty()) for_https = with_scheme(proxy, "http");
    if (scheme == "socks" && socks.empty()) socks = with_scheme(proxy, "socks4");
  }
  if (!for_https.empty()) return for_https;
  if (!for_all.empty()) return for_all;
  return socks;
}

bool windows_bypasses(std::string_view bypass, const HostPort& target) {
  for (const std::string_view raw : list_entries(bypass)) {
    std::string entry = lower(raw);
    if (entry == "<local>") {
      if (target.host.find_first_of(".:") == std::string::npos) return true;
      continue;
    }
    if (entry.starts_with('<')) continue;  // "<-loopback>" and the like: nothing to add
    if (const std::size_t scheme_end = entry.find("://"); scheme_end != std::string::npos) {
      if (entry.substr(0, scheme_end) != "https") continue;
      entry.erase(0, scheme_end + 3);
    }
    // An entry with a port names that port only; an IPv6 entry stands in brackets.
    const std::size_t colon = entry.rfind(':');
    if (colon != std::string::npos && is_digits(std::string_view(entry).substr(colon + 1)) &&
        (entry.find(':') == colon || entry.find(']') < colon)) {
      if (to_port(std::string_view(entry).substr(colon + 1)) != target.port) continue;
      entry.erase(colon);
    }
    if (entry.size() > 2 && entry.front() == '[' && entry.back() == ']') {
      entry = entry.substr(1, entry.size() - 2);
    }
    // ".example.com" names the domain's hosts, as "*.example.com" does.
    if (entry.starts_with('.')) entry = std::string(1, '*') + entry;
    if (glob_matches(entry, target.host)) return true;
  }
  return false;
}

bool uses_automatic_proxy(const WindowsProxyConfig& config) {
  return config.auto_detect || !config.auto_config_url.empty();
}

ProxyRoute windows_route(const WindowsProxyConfig& config,
                         const std::optional<WindowsProxyAnswer>& automatic,
                         const HostPort& target) {
  if (uses_automatic_proxy(config) && automatic) {
    if (!automatic->named_proxy) return {};
    return {windows_proxy_for(automatic->list, target), ""};
  }
  return {windows_proxy_for(config.manual, target), ""};
}

}  // namespace quenlow
