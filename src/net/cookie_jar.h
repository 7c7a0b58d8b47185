#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace quenlow {

// Bounds on the cookies a session keeps, the way browsers bound their jars:
// a site that sets new cookies on every page must not grow the run without end.
struct CookieLimits {
  std::size_t per_site = 150;
  std::size_t total = 1000;
  std::size_t total_bytes = std::size_t{1} << 20;  // names and values
};

// The Cookie header stays within what servers take: with "Cookie: " and the
// line's end, 8,190 bytes (nginx refuses a line of more than 8 KB, Apache of
// more than 8,190 bytes). The cookies that do not fit are not sent.
inline constexpr std::size_t MAX_COOKIE_HEADER = 8180;
inline constexpr std::size_t MAX_COOKIES_SENT = 150;
// A name and value longer than browsers keep is dropped whole.
inline constexpr std::size_t MAX_COOKIE_PAIR = 4096;

// The run's cookies, kept as a browser keeps them: filed from the Set-Cookie
// lines of each response, sent back only to the hosts, paths and schemes they
// belong to, until they expire or the run ends. Past a limit the cookies set
// longest ago go first (per site for the per-site limit), so the jar's size
// holds whatever a site sets. Pure: the caller gives the time.
class CookieJar {
 public:
  explicit CookieJar(const CookieLimits& limits = {}) : limits_(limits) {}

  // Files one Set-Cookie header's value, received from url (an absolute
  // address) at now (seconds since 1970). A line that is not a sound cookie
  // for that host is ignored; an expired one removes the cookie it names.
  void set(std::string_view line, std::string_view url, std::int64_t now);

  // The Cookie header's value for a request to url: empty when none.
  std::string header_for(std::string_view url, std::int64_t now);

  std::size_t size() const { return cookies_.size(); }

 private:
  // A new cookie with the same key replaces the old one. The name comes
  // first: it tells cookies apart soonest, the domain and path seldom do.
  struct Key {
    std::string name;
    std::string domain;  // lower case, no leading dot
    std::string path;
    auto operator<=>(const Key&) const = default;
  };
  struct Cookie {
    std::string value;
    bool host_only = true;  // no Domain attribute: for that host alone
    bool secure = false;
    std::optional<std::int64_t> expires;  // none: until the run ends
    std::uint64_t created = 0;            // kept when replaced: orders the header
    std::uint64_t set = 0;                // the last time set: the oldest go first
  };
  using Cookies = std::map<Key, Cookie>;
  // What a cookie is matched against: the request's scheme, host and path.
  struct Address {
    bool secure = false;
    std::string host;
    std::string path;  // "/" when the address has none
  };

  const std::optional<Address>& address_of(std::string_view url);
  // Takes the cookie out of the indexes by age and of the byte count.
  void forget_age(Cookies::iterator at);
  void erase(Cookies::iterator at);
  void keep_within_limits(const std::string& site);

  CookieLimits limits_;
  Cookies cookies_;
  std::map<std::uint64_t, Cookies::iterator> by_age_;
  std::map<std::string, std::map<std::uint64_t, Cookies::iterator>> by_site_;
  std::size_t bytes_ = 0;
  std::uint64_t clock_ = 0;
  std::string address_url_;  // the last address read, and what it gave
  std::optional<Address> address_;
};

// A cookie's Expires date, read as browsers read it (any of the forms sites
// use, with any delimiters), as seconds since 1970; none when it is no date.
std::optional<std::int64_t> parse_cookie_date(std::string_view text);

}  // namespace quenlow
