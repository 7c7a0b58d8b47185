/*
 * Decides after each failed attempt whether to pause or give the page up, counting each setback
 * apart but timing them all on one shared sum of pauses.
 */
#include "net/give_up.h"

#include <algorithm>

namespace quenlow {

std::optional<int> PageAttempts::after(Setback setback, int asked_ms) {
  const GiveUpRule& rule = give_up_rule(setback);
  Count& count = counts_[static_cast<int>(setback)];
  if (count.attempts++ == 0) count.since_ms = paused_ms_;
  // The pauses alone: the attempts' own time only makes it longer.
  const std::int64_t lasted_ms = paused_ms_ - count.since_ms;
  if (rule.attempts > 0 && count.attempts >= rule.attempts && lasted_ms >= rule.lasted_ms) {
    return std::nullopt;
  }
  int pause_ms = std::max(asked_ms, RETRY_PAUSE_MS);
  if (rule.pause_grows) {
    // With may_pass alone the pauses run 5, 10, 20, then 25 s, what is left of the minute, and the
    // fifth attempt gives up.
    const std::int64_t grown = std::int64_t{RETRY_PAUSE_MS} << std::min(count.attempts - 1, 16);
    const std::int64_t left = rule.lasted_ms - lasted_ms;
    pause_ms = static_cast<int>(std::max<std::int64_t>(pause_ms, std::min(grown, left)));
  }
  paused_ms_ += pause_ms;
  return pause_ms;
}

}  // namespace quenlow
