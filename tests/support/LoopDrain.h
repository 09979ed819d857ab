#pragma once
// Proving "nothing else happens" on a run loop without sleeping: work that
// was released or cancelled is finished off by tasks the loop has already
// been given (a libcurl handle leaves its multi handle in a posted task, for
// example). Draining runs the loop until those tasks, and the tasks they post
// in turn, have run, with one look at the sockets on the way.

#include <chrono>
#include <functional>

#include "runloop/RunLoop.h"

namespace vn::test {

inline void drainPostedTasks(RunLoop& loop) {
  bool done = false;
  // A marker that posts a second marker: two passes of the loop.
  loop.post([&] { loop.post([&] { done = true; }); });
  loop.runUntil([&] { return done; }, std::chrono::seconds(5));
}

// Runs `loop` until `condition` holds, for a condition that another thread
// brings about (a server thread, say): nothing wakes the loop for it, so the
// condition is looked at again every few milliseconds. False after `timeout`.
inline bool runUntilSeen(RunLoop& loop, const std::function<bool()>& condition,
                         std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline)
    if (loop.runUntil(condition, std::chrono::milliseconds(5))) return true;
  return condition();
}

}  // namespace vn::test
