#pragma once
// The run loop: the one event loop that every part of the plug-in runs on.
//
// It waits on file descriptors with poll(2), fires timers, runs posted tasks,
// and holds per-loop services (the libcurl driver) as attachments. Everything
// happens on the thread that runs it; nothing here is thread-safe.
//
// Each thread has a current run loop: the most recently constructed loop of
// the thread that still exists; RunLoop::current() creates a default one (real
// clock) when none exists. Callbacks may add and remove timers, watches and tasks, and
// may run the loop again (nested runUntil), as a modal sheet does.
//
// A pass has two halves, so that another event loop can do the waiting: a
// GLib main loop runs the plug-in inside a graphical host (GLibRunLoopSource).
// preparePass() says what to wait for and for how long; after the wait,
// dispatchPass() runs whatever is ready. runOnce() is exactly that with
// poll(2) in between.

#include <sys/poll.h>

#include <chrono>
#include <functional>
#include <memory>
#include <typeindex>
#include <utility>
#include <vector>

#include "runloop/Clock.h"

namespace vn {

class Timer;

class RunLoop {
 public:
  using Task = std::function<void()>;
  using WatchId = int;
  // Called with the poll(2) revents that occurred (POLLIN, POLLOUT, POLLERR, POLLHUP).
  using WatchCallback = std::function<void(short revents)>;

  // `clock` must outlive the loop; null means the real steady clock.
  explicit RunLoop(Clock* clock = nullptr);
  ~RunLoop();
  RunLoop(const RunLoop&) = delete;
  RunLoop& operator=(const RunLoop&) = delete;

  static RunLoop& current();

  Clock& clock() const { return *mClock; }

  // Runs until stop(). Returns at once if stop() was called since the last run.
  void run();
  // Runs until `condition` holds (checked before every pass) or `timeout` of
  // real time has passed, or stop() is called. Returns the condition's value.
  bool runUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout);
  // One pass: waits up to `maxWait` (less when a task or timer is due) for the
  // watched descriptors, then runs the tasks, ready watches and due timers.
  void runOnce(std::chrono::milliseconds maxWait);
  void stop() { mStopped = true; }

  // What one pass waits for: the watched descriptors with the events wanted,
  // and the longest wait.
  struct Pass {
    // The waiter fills in each `revents`; `ids` names the watch of each entry.
    std::vector<pollfd> fds;
    std::vector<WatchId> ids;
    // At most the `maxWait` asked for; zero when a task or a timer is due now.
    // Timers on a clock that does not advance by itself do not shorten it.
    std::chrono::milliseconds timeout{0};
  };
  Pass preparePass(std::chrono::milliseconds maxWait) const;
  // Runs the posted tasks, then the callback of each watch in `pass` whose
  // descriptor is ready (a watch removed meanwhile is skipped), then the due
  // timers. `pass` must come from preparePass() of this loop.
  void dispatchPass(const Pass& pass);
  // True when a task is posted or a timer is due, so a pass would do work
  // without waiting.
  bool hasDueWork() const;

  // Runs `task` on the next pass, after the current callback has returned.
  void post(Task task);

  // Watches `fd` for `events` (POLLIN and/or POLLOUT) until removed.
  WatchId addWatch(int fd, short events, WatchCallback callback);
  void modifyWatch(WatchId id, short events);
  void removeWatch(WatchId id);

  // The loop's single instance of T, created as T(*this) on first use and
  // destroyed before the loop's timers and watches.
  template <typename T>
  T& attachment() {
    for (auto& [type, object] : mAttachments)
      if (type == std::type_index(typeid(T))) return *static_cast<T*>(object.get());
    auto object = std::make_shared<T>(*this);
    T& ref = *object;
    mAttachments.emplace_back(std::type_index(typeid(T)), std::move(object));
    return ref;
  }

 private:
  friend class Timer;
  struct Watch {
    WatchId id;
    int fd;
    short events;
    std::shared_ptr<WatchCallback> callback;
  };

  void addTimer(std::shared_ptr<Timer> timer);
  void removeTimer(Timer* timer);
  bool runTasks();
  void fireDueTimers();

  Clock* mClock;
  bool mStopped = false;
  WatchId mNextWatchId = 1;
  std::vector<Watch> mWatches;
  std::vector<std::shared_ptr<Timer>> mTimers;
  std::vector<Task> mTasks;
  std::vector<std::pair<std::type_index, std::shared_ptr<void>>> mAttachments;
};

}  // namespace vn
