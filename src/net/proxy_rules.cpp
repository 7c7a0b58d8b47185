/*
 * Turns a Windows proxy list and bypass list into the proxy and no-proxy strings curl takes for an
 * https site. windows_route picks the list, windows_proxy_for finds the proxy in it, and
 * windows_bypass_for_curl sorts the bypass entries into those curl can apply and those it cannot.
 * windows_bypasses tests the second group at once, and a match there gives an empty route. The
 * functions keep no state, and both lists are cut up by list_entries.
 */
#include "net/proxy_rules.h"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "text/ascii_text.h"

namespace quenlow {
namespace {

// Windows's lists are separated by ';', and in places by spaces or commas.
std::vector<std::string_view> list_entries(std::string_view list) {
  // The entries are views into list, so its text must outlive them. Empty pieces are dropped: "a;
  // b" gives two entries, not three.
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
  // Only the last '*' is remembered: a mismatch makes it take one more character and the rest is
  // tried again from there. With "*ab" and "aab", the first try fails at the second 'a'; the star
  // then takes one 'a' and "ab" matches.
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

// An entry curl's NOPROXY says exactly as Windows means it: "*", an IP address,
// or an IPv4 address ending in ".*" as the range it names ("10.*" is 10.0.0.0/8).
std::optional<std::string> ip_range(std::string_view entry) {
  if (entry == "*") return std::string(entry);
  entry = without_brackets(entry);
  // IPv6: hexadecimal digits and colons, at least two of them.
  if (std::count(entry.begin(), entry.end(), ':') >= 2 &&
      entry.find_first_not_of("0123456789abcdef:.") == std::string_view::npos) {
    return std::string(entry);
  }
  std::vector<std::string_view> parts;
  std::size_t at = 0;
  while (true) {
    const std::size_t dot = entry.find('.', at);
    parts.push_back(entry.substr(at, dot - at));
    if (dot == std::string_view::npos) break;
    at = dot + 1;
  }
  if (parts.size() > 4) return std::nullopt;
  // Counts the leading parts that are bytes. "10.*.5" stops at 1 of 3 parts, so it is no range and
  // stays a pattern for windows_bypasses.
  std::size_t known = 0;
  for (; known < parts.size(); ++known) {
    const std::optional<unsigned> byte = decimal(parts[known], 3);
    if (!byte || *byte > 255) break;
  }
  if (known == 4) return std::string(entry);
  // The digits so far, then one "*" that ends the entry.
  if (known == 0 || known + 1 != parts.size() || parts[known] != "*") return std::nullopt;
  std::string range;
  for (std::size_t i = 0; i < 4; ++i) {
    if (i > 0) range += '.';
    range += i < known ? std::string(parts[i]) : "0";
  }
  return range + "/" + std::to_string(known * 8);
}

std::string with_scheme(std::string_view proxy, std::string_view scheme) {
  if (proxy.find("://") != std::string_view::npos) return std::string(proxy);
  return std::string(scheme) + "://" + std::string(proxy);
}

}  // namespace

std::string windows_proxy_for(const WindowsProxyList& list) {
  std::string for_https, for_all, socks;
  for (const std::string_view entry : list_entries(list.proxy)) {
    const std::size_t equals = entry.find('=');
    if (equals == std::string_view::npos) {
      if (for_all.empty()) for_all = with_scheme(entry, "http");
      continue;
    }
    const std::string scheme = lower(entry.substr(0, equals));
    const std::string_view proxy = entry.substr(equals + 1);
    // "https=" without a value must not count as found, so that the general or SOCKS proxy can
    // still apply.
    if (proxy.empty()) continue;
    if (scheme == "https" && for_https.empty()) for_https = with_scheme(proxy, "http");
    if (scheme == "socks" && socks.empty()) socks = with_scheme(proxy, "socks4");
  }
  if (!for_https.empty()) return for_https;
  if (!for_all.empty()) return for_all;
  return socks;
}

WindowsBypass windows_bypass_for_curl(std::string_view bypass) {
  WindowsBypass out;
  const auto add = [](std::string& list, std::string_view entry, char separator) {
    if (!list.empty()) list += separator;
    list += entry;
  };
  for (const std::string_view raw : list_entries(bypass)) {
    std::string entry = lower(raw);
    if (entry.starts_with('<') && entry != "<local>") continue;  // "<-loopback>": nothing to add
    if (const std::size_t scheme_end = entry.find("://"); scheme_end != std::string::npos) {
      if (entry.substr(0, scheme_end) != "https") continue;  // another scheme's entry
      entry.erase(0, scheme_end + 3);
    }
    if (const std::optional<std::string> range = ip_range(entry)) {
      add(out.no_proxy, *range, ',');
    } else {
      add(out.kept, entry, ';');
    }
  }
  return out;
}

bool windows_bypasses(std::string_view bypass, const UrlSite& target) {
  const std::string_view host = without_brackets(target.host);
  for (const std::string_view raw : list_entries(bypass)) {
    std::string entry = lower(raw);
    if (entry == "<local>") {
      // The colon rules out IPv6 addresses, which may have no dot either.
      if (host.find_first_of(".:") == std::string::npos) return true;
      continue;
    }
    if (entry.starts_with('<')) continue;
    if (const std::size_t scheme_end = entry.find("://"); scheme_end != std::string::npos) {
      if (entry.substr(0, scheme_end) != "https") continue;
      entry.erase(0, scheme_end + 3);
    }
    // An entry with a port names that port only; an IPv6 entry stands in brackets.
    const HostAndPort parts = split_host_port(entry);
    // When the text after the colon gives no number, port stays empty and the whole entry is used
    // as the pattern below.
    const std::optional<unsigned> port = parts.port ? decimal(*parts.port, 5) : std::nullopt;
    if (port && static_cast<int>(*port) != target.port) continue;
    // The new string is complete before entry is overwritten, as the parts may point into entry.
    entry = std::string(port || !parts.port ? parts.host : without_brackets(entry));
    // ".example.com" names the domain's hosts, as "*.example.com" does.
    if (entry.starts_with('.')) entry = std::string(1, '*') + entry;
    // The dot after the star has to match too, so "*.example.com" does not name "example.com"
    // itself.
    if (glob_matches(entry, host)) return true;
  }
  return false;
}

bool uses_automatic_proxy(const WindowsProxyConfig& config) {
  return config.auto_detect || !config.auto_config_url.empty();
}

ProxyRoute windows_route(const WindowsProxyConfig& config,
                         const std::optional<WindowsProxyAnswer>& automatic,
                         const UrlSite& target) {
  const bool use_answer = uses_automatic_proxy(config) && automatic;
  // An answer of no proxy is final: the manual list stands in only when there is no answer at all.
  if (use_answer && !automatic->named_proxy) return {};
  const WindowsProxyList& list = use_answer ? automatic->list : config.manual;
  std::string proxy = windows_proxy_for(list);
  if (proxy.empty()) return {};
  const WindowsBypass bypass = windows_bypass_for_curl(list.bypass);
  // Only the kept entries are tested here; the addresses and ranges travel in no_proxy for curl to
  // apply.
  if (windows_bypasses(bypass.kept, target)) return {};
  return {std::move(proxy), bypass.no_proxy};
}

}  // namespace quenlow
