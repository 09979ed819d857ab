/*
 * Draws through a run-loop timer, keeping at most one scheduled drawing and stamping each
 * drawing's time so that the next request can be held back.
 */
#include "terminal/RedrawThrottle.h"

#include <algorithm>

namespace vn::terminal {

RedrawThrottle::RedrawThrottle(RunLoop& loop, Clock::Duration minimumInterval,
                               std::function<void()> draw)
    : mLoop(loop), mMinimumInterval(minimumInterval), mDraw(std::move(draw)) {}

RedrawThrottle::~RedrawThrottle() {
  cancel();
}

void RedrawThrottle::request() {
  if (mTimer && mTimer->isValid()) return;  // the waiting drawing will show this change too
  Clock::Duration delay = Clock::Duration::zero();
  // Example: an interval of 100 ms, the last drawing at t=1000 and a request at t=1030 give a
  // delay of 70; at t=1200 the sum is negative and max keeps it at zero.
  if (mLastDrawing) delay = std::max(delay, *mLastDrawing + mMinimumInterval - mLoop.clock().now());
  mTimer = Timer::schedule(mLoop, delay, false, [this](Timer&) { draw(); });
}

void RedrawThrottle::flush() {
  if (!mTimer || !mTimer->isValid()) return;
  cancel();
  draw();
}

void RedrawThrottle::cancel() {
  if (mTimer) mTimer->invalidate();
  mTimer.reset();
}

void RedrawThrottle::draw() {
  mLastDrawing = mLoop.clock().now();
  mDraw();
}

}  // namespace vn::terminal
