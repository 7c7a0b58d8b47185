/*
 * Counts the whole jar first, then walks it from oldest to newest, dropping a cookie only while a
 * limit that counts it is still broken.
 */
#include "net/cookie_bounds.h"

#include <algorithm>
#include <map>
#include <numeric>

namespace quenlow {

std::vector<bool> cookies_kept(const std::vector<StoredCookie>& jar, const CookieLimits& limits) {
  std::vector<bool> kept(jar.size(), true);
  std::map<std::string, std::size_t> per_site;
  std::size_t total = jar.size();
  std::size_t bytes = 0;
  for (const StoredCookie& cookie : jar) {
    ++per_site[cookie.site];
    bytes += cookie.bytes;
  }
  std::vector<std::size_t> oldest_first(jar.size());
  std::iota(oldest_first.begin(), oldest_first.end(), std::size_t{0});
  std::stable_sort(oldest_first.begin(), oldest_first.end(),
                   [&](std::size_t a, std::size_t b) { return jar[a].order < jar[b].order; });
  for (std::size_t i : oldest_first) {
    std::size_t& site_count = per_site[jar[i].site];
    // With per_site 2 and three cookies of one site, its oldest goes and the count falls to 2, so
    // the other two stay if the totals hold.
    if (site_count <= limits.per_site && total <= limits.total && bytes <= limits.total_bytes) {
      continue;
    }
    kept[i] = false;
    --site_count;
    --total;
    bytes -= jar[i].bytes;
  }
  return kept;
}

}  // namespace quenlow
