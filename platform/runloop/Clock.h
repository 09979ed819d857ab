#pragma once
// Clocks that run loops and timers measure time with.
//
// The steady clock is real monotonic time. A ManualClock stands still until a
// test advances it, so timer-driven behaviour (progress ticks, timeouts) can be
// tested in microseconds without sleeping.

#include <chrono>

namespace vn {

class Clock {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  using Duration = std::chrono::steady_clock::duration;

  virtual ~Clock() = default;
  virtual TimePoint now() const = 0;
  // True when the clock moves by itself, so waiting for a timer on it makes sense.
  virtual bool advancesByItself() const = 0;

  // The process-wide real monotonic clock.
  static Clock& steady();
};

// A clock that only moves when told to. Thread: the run loop's thread.
class ManualClock final : public Clock {
 public:
  ManualClock() : mNow(std::chrono::steady_clock::now()) {}

  TimePoint now() const override { return mNow; }
  bool advancesByItself() const override { return false; }
  void advance(Duration by) { mNow += by; }

 private:
  TimePoint mNow;
};

}  // namespace vn
