/*
 * Reads the steady clock as seconds.
 */
#include "app/clock.h"

#include <chrono>

namespace quenlow {

double MonotonicClock::now_seconds() {
  using std::chrono::steady_clock;
  static_assert(steady_clock::is_steady);
  // The double keeps the fraction: 1500 ms gives 1.5.
  return std::chrono::duration<double>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace quenlow
