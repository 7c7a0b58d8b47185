#pragma once

namespace quenlow {

// Where the time taken comes from: seconds with a fraction since some fixed
// origin. Only the difference of two readings means anything.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual double now_seconds() = 0;
};

// The system's monotonic clock: setting the time of day (the user, or time
// synchronisation) does not move it, so a run's time taken is never negative
// nor off by the step.
class MonotonicClock : public Clock {
 public:
  double now_seconds() override;
};

}  // namespace quenlow
