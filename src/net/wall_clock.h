#pragma once

#include <cstdint>

namespace quenlow {

// The time of day, for the dates a site gives (Retry-After); injected so tests
// choose the day.
class WallClock {
 public:
  virtual ~WallClock() = default;
  // Seconds since 1970-01-01 00:00:00 UTC.
  virtual std::int64_t unix_seconds() = 0;
};

class SystemWallClock : public WallClock {
 public:
  std::int64_t unix_seconds() override;
};

}  // namespace quenlow
