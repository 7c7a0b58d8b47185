#include "app/clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace quenlow {
namespace {

TEST(MonotonicClock, NeverGoesBackAndCountsTimePassing) {
  MonotonicClock clock;
  const double start = clock.now_seconds();
  double last = start;
  for (int i = 0; i < 1000; ++i) {
    const double now = clock.now_seconds();
    ASSERT_GE(now, last);
    last = now;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // Seconds, not another unit: 20 ms is at least 0.019 and surely below a minute.
  const double passed = clock.now_seconds() - start;
  EXPECT_GE(passed, 0.019);
  EXPECT_LT(passed, 60.0);
}

}  // namespace
}  // namespace quenlow
