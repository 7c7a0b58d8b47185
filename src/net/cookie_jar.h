#pragma once

// The rules that keep curl's cookie jar within its bound, pure: what curl keeps
// of a cookie, which cookies curl has sent back, and which stay when the jar
// must shrink. The session applies them to curl's jar.

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quenlow {

// What curl keeps of any cookie besides its texts: its record (96 bytes on
// 64-bit) and up to nine allocations (the record, name, value, domain, path
// twice, and the Expires, Max-Age and Version texts as sent), each up to 32
// bytes more than asked for in the C library's heap.
inline constexpr std::size_t COOKIE_RECORD = 96 + 9 * 32;

// An upper bound on what curl keeps of the cookie a Set-Cookie header line
// (as received, name and line break included) sets, from a request for an
// address of address_size bytes. curl keeps every text of the line, the path
// twice (as given and as it compares it), and takes the host as the domain and
// the address's folder as the path when the line gives none: the attributes
// (all after the first ';') count twice, the address three times.
std::size_t set_cookie_bound(std::string_view line, std::size_t address_size);

// One cookie of the jar as CURLINFO_COOKIELIST lists it, a Netscape line:
// [#HttpOnly_][.]domain TAB tailmatch TAB path TAB secure TAB expires TAB name
// TAB value. Added back as that line, curl keeps its domain, path (twice),
// name and value and nothing else: `size` is what it then takes. Its views
// are into the line, which outlives it.
struct JarCookie {
  std::string_view line;
  std::string domain;  // lower case, without the prefix and the dot
  bool tailmatch = false;
  std::string_view name;
  std::size_t size = 0;
};

// None when the line is not of that form.
std::optional<JarCookie> read_jar_line(std::string_view line);

// The cookies curl has sent back, read from the request headers it sent: for
// each host, the names in its Cookie lines and how many requests carried each.
class SentCookies {
 public:
  // One request's header block as curl sent it.
  void note_request(std::string_view headers);
  // How many requests to a host the cookie belongs to carried its name.
  std::size_t times_sent(const JarCookie& cookie) const;
  // Forgets every name that no cookie left in the jar has.
  void keep_only(const std::vector<const JarCookie*>& jar);
  // What the record takes, roughly: bounded like the jar.
  std::size_t bytes() const { return bytes_; }

 private:
  std::map<std::string, std::map<std::string, std::size_t, std::less<>>, std::less<>> hosts_;
  std::size_t bytes_ = 0;
};

// Which cookies of the jar stay, in the jar's order, and whether any are left
// out. All of them when they fit within limit; else as many as fit within a
// quarter of it (256 KiB of the program's bound: more than a site's own
// cookies take), so that a site that keeps setting new ones is not trimmed
// again on every page: first those curl has sent back, the most often sent
// first (a flood's cookies go back a few times at most, a site's own on every
// request), then the others, the newest first (curl lists a host's cookies
// oldest first, and one the last page set may be the next one's).
struct CookieChoice {
  std::vector<std::size_t> kept;  // indices into the jar, ascending
  bool dropped = false;
};
CookieChoice choose_cookies(const std::vector<JarCookie>& jar, const SentCookies& sent,
                            std::size_t limit);

}  // namespace quenlow
