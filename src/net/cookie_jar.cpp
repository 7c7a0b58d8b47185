#include "net/cookie_jar.h"

#include <algorithm>
#include <array>
#include <limits>
#include <vector>

#include "net/ascii_text.h"
#include "net/retry_after.h"
#include "net/url.h"

namespace quenlow {
namespace {

constexpr std::int64_t EARLIEST = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t LATEST = std::numeric_limits<std::int64_t>::max();

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A control character, but the tab: no header line may carry one on.
bool has_control(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return (u < 0x20 && u != '\t') || u == 0x7f;
  });
}

bool is_ip_address(std::string_view host) {
  return host.find(':') != std::string_view::npos ||
         (!host.empty() &&
          std::all_of(host.begin(), host.end(), [](char c) { return c == '.' || is_digit(c); }));
}

// The folder of the request's path: the path a cookie without one gets.
std::string default_path(std::string_view path) {
  const std::size_t last = path.rfind('/');
  return last == 0 || last == std::string_view::npos ? "/" : std::string(path.substr(0, last));
}

bool domain_matches(std::string_view host, std::string_view domain) {
  return host == domain || (host.size() > domain.size() && host.ends_with(domain) &&
                            host[host.size() - domain.size() - 1] == '.' && !is_ip_address(host));
}

bool path_matches(std::string_view request, std::string_view cookie) {
  if (!request.starts_with(cookie)) return false;
  return request.size() == cookie.size() || cookie.ends_with('/') || request[cookie.size()] == '/';
}

// Max-Age: an optional minus and digits; none when it is not that.
std::optional<std::int64_t> max_age_expiry(std::string_view value, std::int64_t now) {
  const bool negative = value.starts_with('-');
  const std::string_view digits = negative ? value.substr(1) : value;
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(), is_digit)) return std::nullopt;
  if (negative) return EARLIEST;
  std::int64_t seconds = 0;
  for (char c : digits) {
    seconds = seconds * 10 + (c - '0');
    if (seconds > LATEST / 20) return LATEST;  // later than any run lasts
  }
  return seconds == 0 ? EARLIEST : now + seconds;
}

// A cookie-date's delimiters: everything but digits, letters, ':' and bytes
// past ASCII (and controls, which never get here).
bool is_date_delimiter(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u == 0x09 || (u >= 0x20 && u <= 0x2f) || (u >= 0x3b && u <= 0x40) ||
         (u >= 0x5b && u <= 0x60) || (u >= 0x7b && u <= 0x7e);
}

// Up to max_digits digits at the front (at least min_digits), then a non-digit
// or the end; the number read.
std::optional<int> leading_number(std::string_view& token, std::size_t min_digits,
                                  std::size_t max_digits) {
  std::size_t n = 0;
  int value = 0;
  while (n < token.size() && is_digit(token[n])) {
    if (n == max_digits) return std::nullopt;
    value = value * 10 + (token[n] - '0');
    ++n;
  }
  if (n < min_digits) return std::nullopt;
  token.remove_prefix(n);
  return value;
}

// "hh:mm:ss", each one or two digits, maybe followed by more.
bool read_clock(std::string_view token, int& hour, int& minute, int& second) {
  const std::optional<int> h = leading_number(token, 1, 2);
  if (!h || !token.starts_with(':')) return false;
  token.remove_prefix(1);
  const std::optional<int> m = leading_number(token, 1, 2);
  if (!m || !token.starts_with(':')) return false;
  token.remove_prefix(1);
  const std::optional<int> s = leading_number(token, 1, 2);
  if (!s) return false;
  hour = *h;
  minute = *m;
  second = *s;
  return true;
}

}  // namespace

std::optional<std::int64_t> parse_cookie_date(std::string_view text) {
  static constexpr std::array<std::string_view, 12> MONTHS = {
      "jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec"};
  std::optional<int> day, month, year;
  bool have_time = false;
  int hour = 0, minute = 0, second = 0;
  while (!text.empty()) {
    while (!text.empty() && is_date_delimiter(text.front())) text.remove_prefix(1);
    std::size_t end = 0;
    while (end < text.size() && !is_date_delimiter(text[end])) ++end;
    const std::string_view token = text.substr(0, end);
    text.remove_prefix(end);
    if (token.empty()) continue;
    if (!have_time && read_clock(token, hour, minute, second)) {
      have_time = true;
      continue;
    }
    std::string_view digits = token;
    if (!day && (day = leading_number(digits, 1, 2))) continue;
    if (!month && token.size() >= 3) {
      const std::string first = lower(token.substr(0, 3));
      const auto named = std::find(MONTHS.begin(), MONTHS.end(), first);
      if (named != MONTHS.end()) {
        month = static_cast<int>(named - MONTHS.begin()) + 1;
        continue;
      }
    }
    digits = token;
    if (!year) year = leading_number(digits, 2, 4);
  }
  if (!have_time || !day || !month || !year) return std::nullopt;
  int y = *year;
  if (y >= 70 && y <= 99) y += 1900;
  if (y >= 0 && y <= 69) y += 2000;
  if (y < 1601) return std::nullopt;
  return civil_to_unix(y, *month, *day, hour, minute, second);
}

// The cookies of one response all come from one address: it is read once.
const std::optional<CookieJar::Address>& CookieJar::address_of(std::string_view url) {
  if (address_ && url == address_url_) return address_;
  address_url_ = url;
  address_.reset();
  const std::optional<UrlSite> site = url_site(url);
  if (!site) return address_;
  std::string_view host = site->host;  // an IPv6 address without its brackets
  if (host.starts_with('[') && host.ends_with(']')) host = host.substr(1, host.size() - 2);
  const std::size_t scheme_end = url.find("://");
  std::string_view rest = url.substr(scheme_end + 3);
  const std::size_t path_at = rest.find_first_of("/?#");
  rest = path_at == std::string_view::npos ? std::string_view{} : rest.substr(path_at);
  std::string_view path = rest.substr(0, rest.find_first_of("?#"));
  if (!path.starts_with('/')) path = "/";
  address_ = Address{equals_ignoring_case(url.substr(0, scheme_end), "https"), std::string(host),
                     std::string(path)};
  return address_;
}

void CookieJar::set(std::string_view line, std::string_view url, std::int64_t now) {
  if (has_control(line)) return;
  const std::optional<Address>& target = address_of(url);
  if (!target) return;
  std::string_view pair = line.substr(0, line.find(';'));
  const std::size_t equals = pair.find('=');
  if (equals == std::string_view::npos) return;
  const std::string_view name = trim_blanks(pair.substr(0, equals));
  const std::string_view value = trim_blanks(pair.substr(equals + 1));
  if (name.empty() || name.size() + value.size() > MAX_COOKIE_PAIR) return;

  Key key{std::string(name), target->host, default_path(target->path)};
  Cookie cookie;
  cookie.value = value;
  std::optional<std::int64_t> expires, max_age;
  std::string_view attributes = line.substr(pair.size());
  while (!attributes.empty()) {
    attributes.remove_prefix(1);  // the ';'
    const std::string_view attribute = attributes.substr(0, attributes.find(';'));
    attributes.remove_prefix(attribute.size());
    const std::size_t eq = attribute.find('=');
    const std::string_view attribute_name = trim_blanks(attribute.substr(0, eq));
    const std::string_view attribute_value =
        eq == std::string_view::npos ? "" : trim_blanks(attribute.substr(eq + 1));
    if (equals_ignoring_case(attribute_name, "expires")) {
      if (const auto date = parse_cookie_date(attribute_value)) expires = date;
    } else if (equals_ignoring_case(attribute_name, "max-age")) {
      if (const auto expiry = max_age_expiry(attribute_value, now)) max_age = expiry;
    } else if (equals_ignoring_case(attribute_name, "domain")) {
      std::string_view domain = attribute_value;
      if (domain.starts_with('.')) domain.remove_prefix(1);
      if (domain.empty()) continue;
      key.domain = lower(domain);
      cookie.host_only = false;
    } else if (equals_ignoring_case(attribute_name, "path")) {
      key.path = attribute_value.starts_with('/') ? std::string(attribute_value)
                                                  : default_path(target->path);
    } else if (equals_ignoring_case(attribute_name, "secure")) {
      cookie.secure = true;
    }
  }
  if (!cookie.host_only) {
    // Only for this host or a domain it is in; and with no list of public
    // suffixes at hand, never for a whole top-level domain.
    if (!domain_matches(target->host, key.domain)) return;
    if (key.domain != target->host && key.domain.find('.') == std::string::npos) return;
    if (is_ip_address(target->host)) cookie.host_only = true;
  }
  if (cookie.secure && !target->secure) return;
  cookie.expires = max_age ? max_age : expires;

  if (cookie.expires && *cookie.expires <= now) {
    if (const auto old = cookies_.find(key); old != cookies_.end()) erase(old);
    return;
  }
  const auto [at, fresh] = cookies_.try_emplace(std::move(key));
  if (fresh) {
    cookie.created = ++clock_;
  } else {
    cookie.created = at->second.created;
    forget_age(at);
  }
  cookie.set = ++clock_;
  at->second = std::move(cookie);
  bytes_ += at->first.name.size() + at->second.value.size();
  by_age_.emplace(at->second.set, at);
  by_site_[at->first.domain].emplace(at->second.set, at);
  keep_within_limits(std::string(at->first.domain));
}

std::string CookieJar::header_for(std::string_view url, std::int64_t now) {
  const std::optional<Address>& target = address_of(url);
  if (!target) return {};
  std::vector<Cookies::iterator> sent;
  for (auto it = cookies_.begin(); it != cookies_.end();) {
    const auto next = std::next(it);
    const Key& key = it->first;
    const Cookie& cookie = it->second;
    if (cookie.expires && *cookie.expires <= now) {
      erase(it);
    } else if ((cookie.host_only ? target->host == key.domain
                                 : domain_matches(target->host, key.domain)) &&
               path_matches(target->path, key.path) && (!cookie.secure || target->secure)) {
      sent.push_back(it);
    }
    it = next;
  }
  // Longer paths first, then the older: the order servers expect.
  std::sort(sent.begin(), sent.end(), [](Cookies::iterator a, Cookies::iterator b) {
    if (a->first.path.size() != b->first.path.size()) {
      return a->first.path.size() > b->first.path.size();
    }
    return a->second.created < b->second.created;
  });
  std::string header;
  std::size_t count = 0;
  for (const Cookies::iterator it : sent) {
    const std::size_t more =
        (header.empty() ? 0 : 2) + it->first.name.size() + 1 + it->second.value.size();
    if (header.size() + more > MAX_COOKIE_HEADER) continue;
    if (!header.empty()) header += "; ";
    header += it->first.name;
    header += '=';
    header += it->second.value;
    if (++count == MAX_COOKIES_SENT) break;
  }
  return header;
}

void CookieJar::forget_age(Cookies::iterator at) {
  bytes_ -= at->first.name.size() + at->second.value.size();
  by_age_.erase(at->second.set);
  const auto site = by_site_.find(at->first.domain);
  site->second.erase(at->second.set);
  if (site->second.empty()) by_site_.erase(site);
}

void CookieJar::erase(Cookies::iterator at) {
  forget_age(at);
  cookies_.erase(at);
}

void CookieJar::keep_within_limits(const std::string& site) {
  for (auto own = by_site_.find(site);
       own != by_site_.end() && own->second.size() > limits_.per_site; own = by_site_.find(site)) {
    erase(own->second.begin()->second);
  }
  while (!by_age_.empty() && (cookies_.size() > limits_.total || bytes_ > limits_.total_bytes)) {
    erase(by_age_.begin()->second);
  }
}

}  // namespace quenlow
