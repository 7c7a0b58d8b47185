#include "app/clock.h"

#include <chrono>

namespace quenlow {

double WallClock::now_seconds() {
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

}  // namespace quenlow
