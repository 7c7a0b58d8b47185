/*
 * Works out what cookies cost curl and picks which to keep, on plain text and values without
 * calling curl. read_jar_line turns listed lines into JarCookie values, and note_request tallies
 * cookie names per host from sent headers. choose_cookies reads that tally through times_sent to
 * rank a jar that is over its limit. keep_only trims the tally to the cookies it is given, the one
 * place where it shrinks. Hosts and domains are lowered before they are stored, so belongs_to can
 * compare them exactly.
 */
#include "net/cookie_jar.h"

#include <algorithm>
#include <numeric>

#include "net/url.h"
#include "text/ascii_text.h"

namespace quenlow {
namespace {

// What one remembered name takes besides its text: its node in the map.
constexpr std::size_t SENT_RECORD = 64;

// The fields of a line separated by TAB.
std::vector<std::string_view> fields_of(std::string_view line) {
  // Empty fields count: N TABs give N + 1 fields, so an empty line gives one empty field.
  std::vector<std::string_view> fields;
  for (;;) {
    const std::size_t tab = line.find('\t');
    fields.push_back(line.substr(0, tab));
    if (tab == std::string_view::npos) return fields;
    line.remove_prefix(tab + 1);
  }
}

// Whether a cookie for domain belongs to host, as curl sends it: the host
// itself, or one below it when the cookie is for the whole domain.
bool belongs_to(std::string_view domain, bool tailmatch, std::string_view host) {
  if (host == domain) return true;
  // b.test takes in a.b.test but not ab.test: the character before the match must be a dot.
  return tailmatch && host.size() > domain.size() && host.ends_with(domain) &&
         host[host.size() - domain.size() - 1] == '.';
}

}  // namespace

std::size_t set_cookie_bound(std::string_view line, std::size_t address_size) {
  const std::size_t semicolon = line.find(';');
  // A 50-byte line with its first ';' at index 20 has 30 bytes of attributes; with an address of
  // 30 bytes the bound is 50 + 30 + 90 + 384 = 554.
  const std::size_t attributes = semicolon == std::string_view::npos ? 0 : line.size() - semicolon;
  return line.size() + attributes + 3 * address_size + COOKIE_RECORD;
}

std::optional<JarCookie> read_jar_line(std::string_view line) {
  constexpr std::string_view HTTP_ONLY = "#HttpOnly_";
  std::string_view rest = line;
  if (rest.starts_with(HTTP_ONLY)) rest.remove_prefix(HTTP_ONLY.size());
  const std::vector<std::string_view> fields = fields_of(rest);
  // A TAB inside the value would make an eighth field, so such a line gives none as well.
  if (fields.size() != 7) return std::nullopt;
  std::string_view domain = fields[0];
  if (domain.starts_with('.')) domain.remove_prefix(1);
  JarCookie cookie;
  cookie.line = line;
  cookie.domain = lower(domain);
  cookie.tailmatch = equals_ignoring_case(fields[1], "TRUE");
  cookie.name = fields[5];
  // Domain, path twice, name and value, each with its NUL: no more than the
  // line and the path again.
  cookie.size = line.size() + fields[2].size() + COOKIE_RECORD;
  return cookie;
}

void SentCookies::note_request(std::string_view headers) {
  // The names are filed under the host only after the whole block is read, so a Cookie line may
  // come before the Host line. Until then they are views into headers.
  std::string host;
  std::vector<std::string_view> names;
  while (!headers.empty()) {
    const std::size_t end = headers.find('\n');
    std::string_view line = headers.substr(0, end);
    headers.remove_prefix(end == std::string_view::npos ? headers.size() : end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (starts_with_ignoring_case(line, "host:")) {
      // "name:port", "[v6]:port": the host as curl files its cookies.
      host = lower(split_host_port(trim_blanks(line.substr(5))).host);
    } else if (starts_with_ignoring_case(line, "cookie:")) {
      std::string_view pairs = line.substr(7);
      while (!pairs.empty()) {
        const std::size_t semicolon = pairs.find(';');
        const std::string_view pair = trim_blanks(pairs.substr(0, semicolon));
        pairs.remove_prefix(semicolon == std::string_view::npos ? pairs.size() : semicolon + 1);
        // A pair without '=' is all name, as find gives npos; "=x" has an empty name and is left
        // out.
        const std::string_view name = pair.substr(0, pair.find('='));
        if (!name.empty()) names.push_back(name);
      }
    }
  }
  if (names.empty()) return;
  auto [at, new_host] = hosts_.try_emplace(host);
  if (new_host) bytes_ += host.size() + SENT_RECORD;
  for (std::string_view name : names) {
    auto [entry, new_name] = at->second.try_emplace(std::string(name), 0);
    if (new_name) bytes_ += name.size() + SENT_RECORD;
    ++entry->second;
  }
}

std::size_t SentCookies::times_sent(const JarCookie& cookie) const {
  std::size_t times = 0;
  for (const auto& [host, names] : hosts_) {
    // A domain-wide cookie adds up the counts of the domain itself and of every host below it.
    if (!belongs_to(cookie.domain, cookie.tailmatch, host)) continue;
    const auto entry = names.find(cookie.name);
    if (entry != names.end()) times += entry->second;
  }
  return times;
}

void SentCookies::keep_only(const std::vector<const JarCookie*>& jar) {
  std::map<std::string_view, std::vector<const JarCookie*>, std::less<>> by_name;
  for (const JarCookie* cookie : jar) by_name[cookie->name].push_back(cookie);
  // Recounted from zero over what survives, with the same charges per host and name as in
  // note_request.
  bytes_ = 0;
  for (auto host = hosts_.begin(); host != hosts_.end();) {
    auto& names = host->second;
    for (auto entry = names.begin(); entry != names.end();) {
      const auto cookies = by_name.find(entry->first);
      const bool kept =
          cookies != by_name.end() &&
          std::any_of(cookies->second.begin(), cookies->second.end(), [&](const JarCookie* cookie) {
            return belongs_to(cookie->domain, cookie->tailmatch, host->first);
          });
      if (kept) {
        bytes_ += entry->first.size() + SENT_RECORD;
        ++entry;
      } else {
        entry = names.erase(entry);
      }
    }
    if (names.empty()) {
      host = hosts_.erase(host);
    } else {
      bytes_ += host->first.size() + SENT_RECORD;
      ++host;
    }
  }
}

CookieChoice choose_cookies(const std::vector<JarCookie>& jar, const SentCookies& sent,
                            std::size_t limit) {
  CookieChoice choice;
  std::size_t total = 0;
  for (const JarCookie& cookie : jar) total += cookie.size;
  if (total <= limit) {
    choice.kept.resize(jar.size());
    std::iota(choice.kept.begin(), choice.kept.end(), std::size_t{0});
    return choice;
  }
  choice.dropped = true;
  std::vector<std::size_t> times(jar.size());
  std::vector<std::size_t> sent_back;
  for (std::size_t i = 0; i < jar.size(); ++i) {
    times[i] = sent.times_sent(jar[i]);
    if (times[i] > 0) sent_back.push_back(i);
  }
  std::stable_sort(sent_back.begin(), sent_back.end(),
                   [&](std::size_t a, std::size_t b) { return times[a] > times[b]; });
  std::vector<std::size_t> order = std::move(sent_back);
  // The test comes before the decrement, so i runs from the last index down to 0, and an empty jar
  // gives no step.
  for (std::size_t i = jar.size(); i-- > 0;) {
    if (times[i] == 0) order.push_back(i);
  }
  std::vector<bool> keep(jar.size(), false);
  std::size_t held = 0;
  for (std::size_t i : order) {
    // Skips rather than stops: with limit 4000 and sizes 600, 500, 400 in this order, the second
    // would reach 1100 and is left out, but the third still fits at exactly 1000.
    if (held + jar[i].size > limit / 4) continue;
    held += jar[i].size;
    keep[i] = true;
  }
  for (std::size_t i = 0; i < jar.size(); ++i) {
    if (keep[i]) choice.kept.push_back(i);
  }
  return choice;
}

}  // namespace quenlow
