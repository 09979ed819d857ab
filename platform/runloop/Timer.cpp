#include "runloop/Timer.h"

#include "runloop/RunLoop.h"

namespace vn {

Timer::Timer(RunLoop& loop, Clock& clock, Clock::Duration interval, bool repeats, Callback callback)
    : mLoop(&loop),
      mClock(&clock),
      mInterval(interval),
      mRepeats(repeats),
      mFireDate(clock.now() + interval),
      mCallback(std::move(callback)) {}

std::shared_ptr<Timer> Timer::schedule(RunLoop& loop, Clock::Duration interval, bool repeats,
                                       Callback callback, Clock* clock) {
  auto timer = std::make_shared<Timer>(loop, clock ? *clock : loop.clock(), interval, repeats,
                                       std::move(callback));
  loop.addTimer(timer);
  return timer;
}

void Timer::invalidate() {
  if (!mValid) return;
  mValid = false;
  auto keep = shared_from_this();  // the loop may hold the last reference
  mLoop->removeTimer(this);
  mCallback = nullptr;
}

void Timer::fire() {
  auto self = shared_from_this();  // the callback may drop every other owner
  if (mRepeats) {
    // Next planned date after now; missed intervals collapse into this firing.
    const auto now = mClock->now();
    const auto step = mInterval > Clock::Duration::zero() ? mInterval : Clock::Duration(1);
    auto next = mFireDate + step;
    if (next <= now) next += ((now - next) / step + 1) * step;
    mFireDate = next;
    auto callback = mCallback;  // survives an invalidate() inside the call
    callback(*this);
  } else {
    auto callback = std::move(mCallback);
    invalidate();
    callback(*this);
  }
}

}  // namespace vn
