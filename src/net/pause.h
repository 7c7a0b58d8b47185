#pragma once

namespace quenlow {

// Blocks the run for a while; injected so tests of the retry rules do not wait.
class Pause {
 public:
  virtual ~Pause() = default;
  virtual void pause_ms(int milliseconds) = 0;
};

class SleepPause : public Pause {
 public:
  void pause_ms(int milliseconds) override;
};

}  // namespace quenlow
