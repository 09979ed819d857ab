#pragma once
// Coalesces requests to redraw into at most one drawing per interval of the
// run loop's clock: the first request after a quiet spell draws on the loop's
// next pass, later ones wait until the interval since the last drawing has
// passed. Every change made meanwhile shows in that one drawing, because the
// drawing reads the models afresh.
//
// Thread: the run loop's thread. The loop must outlive the throttle.

#include <functional>
#include <memory>
#include <optional>

#include "runloop/Clock.h"
#include "runloop/RunLoop.h"
#include "runloop/Timer.h"

namespace vn::terminal {

class RedrawThrottle {
 public:
  RedrawThrottle(RunLoop& loop, Clock::Duration minimumInterval, std::function<void()> draw);
  ~RedrawThrottle();
  RedrawThrottle(const RedrawThrottle&) = delete;
  RedrawThrottle& operator=(const RedrawThrottle&) = delete;

  void request();
  // Draws at once when a request waits.
  void flush();
  // Drops a waiting request.
  void cancel();

 private:
  void draw();

  RunLoop& mLoop;
  Clock::Duration mMinimumInterval;
  std::function<void()> mDraw;
  std::shared_ptr<Timer> mTimer;
  std::optional<Clock::TimePoint> mLastDrawing;
};

}  // namespace vn::terminal
