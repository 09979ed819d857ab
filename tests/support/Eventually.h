#pragma once
// Waiting for what another thread or process brings about without telling
// the test (a log line, a stored photo, a screen): look again every few
// milliseconds until it holds, under a deadline.
// Thread: any; the condition runs on the caller's thread.

#include <chrono>
#include <functional>
#include <thread>

namespace vn::test {

// True as soon as `condition` holds; false once `timeout` has passed
// without it.
inline bool eventually(const std::function<bool()>& condition,
                       std::chrono::milliseconds timeout = std::chrono::seconds(10),
                       std::chrono::milliseconds interval = std::chrono::milliseconds(5)) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(interval);
  }
  return true;
}

}  // namespace vn::test
