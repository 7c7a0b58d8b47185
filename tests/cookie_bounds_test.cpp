/*
 * Checks which cookies `cookies_kept` retains when a jar exceeds its limits per site, in all and
 * in total bytes. Table cases spell small jars as short names, which the helpers turn into cookies
 * and back, so expectations read as lists of survivors. A second test feeds each round's survivors
 * into the next, as a long run of pages would.
 */
#include "net/cookie_bounds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace quenlow {
namespace {

// "a3" is a cookie of site a, set third; every cookie takes 10 bytes.
std::vector<StoredCookie> jar_of(const std::vector<std::string>& names) {
  std::vector<StoredCookie> jar;
  for (const std::string& name : names) {
    jar.push_back({name.substr(0, 1), 10, std::stoull(name.substr(1))});
  }
  return jar;
}

// Flags are matched to names by index, which works because `jar_of` keeps the order and length of
// its input.
std::vector<std::string> kept_names(const std::vector<std::string>& names,
                                    const CookieLimits& limits) {
  const std::vector<bool> kept = cookies_kept(jar_of(names), limits);
  std::vector<std::string> out;
  for (size_t i = 0; i < names.size(); ++i) {
    if (kept[i]) out.push_back(names[i]);
  }
  return out;
}

TEST(CookiesKept, OldestGoFirstUntilEveryLimitHolds) {
  const struct {
    const char* what;
    std::vector<std::string> jar;  // in the jar's own order, not by age
    // In order: cookies per site, cookies in all, bytes in all. At 10 bytes a cookie, 25 bytes
    // leaves room for two, and 1000 never binds here.
    CookieLimits limits;
    std::vector<std::string> kept;
  } cases[] = {
      {"empty", {}, {2, 10, 100}, {}},
      {"within every limit", {"a2", "a1", "b3"}, {2, 3, 30}, {"a2", "a1", "b3"}},
      {"per site: only the site over it loses",
       {"a4", "b1", "a2", "a3", "a5"},
       {2, 10, 1000},
       {"a4", "b1", "a5"}},
      {"per site, each site apart",
       {"a1", "b2", "a3", "b4", "a5", "b6"},
       {1, 10, 1000},
       {"a5", "b6"}},
      {"in all, whatever the site", {"b4", "a1", "c3", "a2"}, {10, 2, 1000}, {"b4", "c3"}},
      {"bytes in all", {"a1", "b2", "a3", "b4"}, {10, 10, 25}, {"a3", "b4"}},
      {"bytes: exactly at the limit stays", {"a1", "a2"}, {10, 10, 20}, {"a1", "a2"}},
      {"several limits at once",
       {"a1", "a2", "a3", "b4", "b5", "c6"},
       {2, 3, 1000},
       {"b4", "b5", "c6"}},
      {"nothing allowed", {"a1"}, {0, 10, 1000}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> kept = kept_names(c.jar, c.limits);
    std::vector<std::string> want = c.kept;
    // Sorting both sides compares membership alone, not order.
    std::sort(kept.begin(), kept.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(kept, want);
  }
}

// The flood that must stay bounded: 400 pages of 40 new cookies of 3.9 KB.
TEST(CookiesKept, AFloodStaysWithinTheDefaultLimits) {
  const CookieLimits limits;
  std::vector<StoredCookie> jar;
  std::uint64_t order = 0;
  for (int page = 0; page < 400; ++page) {
    for (int i = 0; i < 40; ++i) jar.push_back({"novels.example.com", 3900, ++order});
    const std::vector<bool> kept = cookies_kept(jar, limits);
    std::vector<StoredCookie> next;
    for (size_t i = 0; i < jar.size(); ++i) {
      if (kept[i]) next.push_back(jar[i]);
    }
    // Only survivors carry over, so each page adds 40 cookies to a jar already within the limits.
    jar = std::move(next);
    size_t bytes = 0;
    for (const StoredCookie& cookie : jar) bytes += cookie.bytes;
    ASSERT_LE(jar.size(), limits.per_site);
    ASSERT_LE(bytes, limits.total_bytes);
  }
  // The newest are those kept.
  EXPECT_EQ(jar.back().order, order);
  // Orders rise by one without repeats, so this first value together with the last proves an
  // unbroken run: 50 survivors of 16000 would start at 15951.
  EXPECT_EQ(jar.front().order, order - jar.size() + 1);
  EXPECT_GT(jar.size(), 0u);
}

}  // namespace
}  // namespace quenlow
