/*
 * Supplies the real clock: one SteadyClock, made on first call and shared by all callers.
 */
#include "runloop/Clock.h"

namespace vn {
namespace {

class SteadyClock final : public Clock {
 public:
  TimePoint now() const override { return std::chrono::steady_clock::now(); }
  bool advancesByItself() const override { return true; }
};

}  // namespace

Clock& Clock::steady() {
  static SteadyClock clock;
  return clock;
}

}  // namespace vn
