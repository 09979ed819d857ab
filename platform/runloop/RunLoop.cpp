/*
 * Implements a poll(2) event loop, with a thread-local list of live loops that decides which one
 * is current. Each pass builds a pollfd list with matching watch ids and a wait time from maxWait,
 * posted tasks and timers (preparePass). runOnce polls, and dispatchPass then runs tasks, the
 * callbacks of ready watches and due timers, in that order. run and runUntil repeat passes until
 * mStopped is set, and they clear it when they return. The loop shares ownership of its timers and
 * destroys its attachments before them.
 */
#include "runloop/RunLoop.h"

#include <algorithm>
#include <cerrno>

#include "runloop/Timer.h"

namespace vn {
namespace {

// The thread's loops, most recently constructed last; the last one is current.
thread_local std::vector<RunLoop*> tLoops;

}  // namespace

// Pushing onto tLoops makes this loop current for its thread until it is destroyed or a newer loop
// is built.
RunLoop::RunLoop(Clock* clock) : mClock(clock ? clock : &Clock::steady()) {
  tLoops.push_back(this);
}

RunLoop::~RunLoop() {
  // Attachments first: they own timers and watches of their own.
  while (!mAttachments.empty()) mAttachments.pop_back();
  // Moving the list out first means removeTimer, called by each invalidate(), finds nothing to
  // erase while we iterate.
  auto timers = std::move(mTimers);
  for (auto& timer : timers) timer->invalidate();
  // Erases by identity, so loops destroyed out of order leave the others in place.
  std::erase(tLoops, this);
}

RunLoop& RunLoop::current() {
  if (tLoops.empty()) {
    thread_local std::unique_ptr<RunLoop> fallback;
    // Lives until the thread exits.
    fallback = std::make_unique<RunLoop>();  // becomes current by being constructed
  }
  return *tLoops.back();
}

void RunLoop::run() {
  while (!mStopped) runOnce(std::chrono::hours(1));
  // Clearing the flag makes each stop() end exactly one run.
  mStopped = false;
}

bool RunLoop::runUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  // Uses the real steady clock, not mClock, so a clock that stands still cannot hold runUntil
  // forever.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    if (condition()) return true;
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (mStopped || left <= std::chrono::milliseconds::zero()) {
      mStopped = false;
      // Checked once more so that work done in the last pass still counts.
      return condition();
    }
    runOnce(left);
  }
}

void RunLoop::runOnce(std::chrono::milliseconds maxWait) {
  // A pending stop() makes this pass poll without blocking.
  Pass pass = preparePass(mStopped ? std::chrono::milliseconds::zero() : maxWait);
  const int ready =
      ::poll(pass.fds.data(), pass.fds.size(), static_cast<int>(pass.timeout.count()));
  if (ready <= 0)
    for (auto& fd : pass.fds) fd.revents = 0;  // EINTR leaves them undefined
  dispatchPass(pass);
}

RunLoop::Pass RunLoop::preparePass(std::chrono::milliseconds maxWait) const {
  Pass pass;
  // fds and ids are parallel: entry i of each describes the same watch.
  pass.fds.reserve(mWatches.size());
  pass.ids.reserve(mWatches.size());
  for (const auto& watch : mWatches) {
    pass.fds.push_back(pollfd{watch.fd, watch.events, 0});
    pass.ids.push_back(watch.id);
  }
  pass.timeout = std::max(maxWait, std::chrono::milliseconds::zero());
  if (!mTasks.empty()) pass.timeout = std::chrono::milliseconds::zero();
  for (const auto& timer : mTimers) {
    if (!timer->isValid() || pass.timeout == std::chrono::milliseconds::zero()) continue;
    // Measured on the timer's own clock. Example: 2.3 ms left becomes a 3 ms wait below.
    const auto left = timer->fireDate() - timer->clock().now();
    if (left <= Clock::Duration::zero()) {
      pass.timeout = std::chrono::milliseconds::zero();
      continue;
    }
    // A timer on a clock that stands still cannot come due while we wait.
    if (!timer->clock().advancesByItself()) continue;
    // Round up so we do not wake just before the timer is due.
    pass.timeout = std::min(pass.timeout, std::chrono::ceil<std::chrono::milliseconds>(left));
  }
  return pass;
}

void RunLoop::dispatchPass(const Pass& pass) {
  // Tasks go first, so tasks posted by watch or timer callbacks in this pass wait for the next
  // pass.
  runTasks();
  for (size_t i = 0; i < pass.fds.size() && i < pass.ids.size(); ++i) {
    if (pass.fds[i].revents == 0) continue;
    // A callback may remove or replace later watches: look each one up again.
    auto it = std::find_if(mWatches.begin(), mWatches.end(),
                           [&](const Watch& w) { return w.id == pass.ids[i]; });
    if (it == mWatches.end()) continue;
    // The shared_ptr copy keeps the callback alive if it removes its own watch.
    auto callback = it->callback;
    (*callback)(pass.fds[i].revents);
  }
  fireDueTimers();
}

bool RunLoop::hasDueWork() const {
  if (!mTasks.empty()) return true;
  return std::any_of(mTimers.begin(), mTimers.end(), [](const auto& timer) {
    return timer->isValid() && timer->fireDate() <= timer->clock().now();
  });
}

void RunLoop::post(Task task) {
  mTasks.push_back(std::move(task));
}

RunLoop::WatchId RunLoop::addWatch(int fd, short events, WatchCallback callback) {
  // Ids count up from 1 and are never reused, so an old id does not match a newer watch.
  const WatchId id = mNextWatchId++;
  mWatches.push_back(Watch{id, fd, events, std::make_shared<WatchCallback>(std::move(callback))});
  return id;
}

void RunLoop::modifyWatch(WatchId id, short events) {
  // An unknown id changes nothing; new events apply from the next preparePass.
  for (auto& watch : mWatches)
    if (watch.id == id) watch.events = events;
}

void RunLoop::removeWatch(WatchId id) {
  std::erase_if(mWatches, [id](const Watch& w) { return w.id == id; });
}

void RunLoop::addTimer(std::shared_ptr<Timer> timer) {
  mTimers.push_back(std::move(timer));
}

void RunLoop::removeTimer(Timer* timer) {
  std::erase_if(mTimers, [timer](const std::shared_ptr<Timer>& t) { return t.get() == timer; });
}

bool RunLoop::runTasks() {
  if (mTasks.empty()) return false;
  // Tasks posted while these run go into the emptied mTasks and run on the next pass.
  auto tasks = std::move(mTasks);
  mTasks.clear();
  for (auto& task : tasks) task();
  return true;
}

void RunLoop::fireDueTimers() {
  // Snapshot: timers scheduled by a callback wait for the next pass.
  std::vector<std::shared_ptr<Timer>> due;
  for (const auto& timer : mTimers)
    if (timer->isValid() && timer->fireDate() <= timer->clock().now()) due.push_back(timer);
  // Earliest date first: timers due at 3 and 5 fire in that order.
  std::sort(due.begin(), due.end(),
            [](const auto& a, const auto& b) { return a->fireDate() < b->fireDate(); });
  // Checked again, because an earlier callback may have invalidated this timer or moved its date.
  for (auto& timer : due)
    if (timer->isValid() && timer->fireDate() <= timer->clock().now()) timer->fire();
}

}  // namespace vn
