/*
 * Blocks the calling thread for at least the requested number of milliseconds.
 */
#include "net/pause.h"

#include <chrono>
#include <thread>

namespace quenlow {

void SleepPause::pause_ms(int milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

}  // namespace quenlow
