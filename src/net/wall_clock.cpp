/*
 * Reads the system clock and drops the fraction of a second, truncating toward zero.
 */
#include "net/wall_clock.h"

#include <chrono>

namespace quenlow {

std::int64_t SystemWallClock::unix_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace quenlow
