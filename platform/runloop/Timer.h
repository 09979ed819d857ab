#pragma once
// A one-shot or repeating timer on a run loop.
//
// The run loop keeps every valid timer alive; a one-shot timer becomes invalid
// after it fires, a repeating one when invalidated. A repeating timer is
// rescheduled from its planned fire date, not from when it actually fired, and
// fires once for any number of intervals missed while the loop was busy.
// Thread: the run loop's thread only. The run loop must outlive the timer's
// validity (destroying the loop invalidates its timers).

#include <functional>
#include <memory>

#include "runloop/Clock.h"

namespace vn {

class RunLoop;

class Timer : public std::enable_shared_from_this<Timer> {
 public:
  using Callback = std::function<void(Timer&)>;

  // Schedules a timer on `loop` that fires `interval` from now, by `clock` (the
  // loop's own clock when null). The callback may invalidate the timer, move
  // its fire date or destroy whatever holds the returned pointer.
  static std::shared_ptr<Timer> schedule(RunLoop& loop, Clock::Duration interval, bool repeats,
                                         Callback callback, Clock* clock = nullptr);

  // Stops the timer for good; the callback is released. Safe to call twice.
  void invalidate();
  bool isValid() const { return mValid; }

  Clock::TimePoint fireDate() const { return mFireDate; }
  // Moves the next firing; a date in the past fires on the loop's next pass.
  void setFireDate(Clock::TimePoint date) { mFireDate = date; }
  Clock::Duration interval() const { return mInterval; }
  bool repeats() const { return mRepeats; }
  Clock& clock() const { return *mClock; }

  Timer(RunLoop& loop, Clock& clock, Clock::Duration interval, bool repeats, Callback callback);

 private:
  friend class RunLoop;
  void fire();  // called by the run loop when the fire date has come

  RunLoop* mLoop;
  Clock* mClock;
  Clock::Duration mInterval;
  bool mRepeats;
  bool mValid = true;
  Clock::TimePoint mFireDate;
  Callback mCallback;
};

}  // namespace vn
