#pragma once
// Holds other threads (a loopback server's handlers, the conversion pool's
// workers) back until the test lets them go, at the latest when the gate is
// destroyed, and counts how many came to wait. A waiter gives up after 20 s,
// so a test that fails before it opens the gate still ends.
// Thread: any.

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>

namespace vn::test {

class Gate {
 public:
  Gate() = default;
  ~Gate() { open(); }
  Gate(const Gate&) = delete;
  Gate& operator=(const Gate&) = delete;

  void open() {
    std::call_once(mOpened, [this] { mRelease.set_value(); });
  }
  // Waits until the gate is open (or 20 s have passed).
  void wait() {
    ++mWaiting;
    mReleased.wait_for(std::chrono::seconds(20));
  }
  int waiting() const { return mWaiting; }

 private:
  std::promise<void> mRelease;
  std::shared_future<void> mReleased = mRelease.get_future().share();
  std::once_flag mOpened;
  std::atomic<int> mWaiting{0};
};

}  // namespace vn::test
