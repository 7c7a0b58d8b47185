#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace quenlow {

// Bounds on the cookies a session keeps, the way browsers bound their jars:
// a site that sets new cookies on every page must not grow the run without end.
struct CookieLimits {
  std::size_t per_site = 150;
  std::size_t total = 1000;
  std::size_t total_bytes = std::size_t{1} << 20;  // names and values
};

struct StoredCookie {
  std::string site;     // the domain it belongs to
  std::size_t bytes;    // of its name and value
  std::uint64_t order;  // when it was last set: larger is newer
};

// Which cookies stay (true) so that every limit holds: the oldest go first,
// counting per site for the per-site limit.
std::vector<bool> cookies_kept(const std::vector<StoredCookie>& jar, const CookieLimits& limits);

}  // namespace quenlow
