#pragma once

namespace quenlow {

class Clock {
 public:
  virtual ~Clock() = default;
  // Wall-clock time in seconds with a fraction.
  virtual double now_seconds() = 0;
};

class WallClock : public Clock {
 public:
  double now_seconds() override;
};

}  // namespace quenlow
