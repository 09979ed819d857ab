#pragma once
// The running figures of one export run: bytes sent, bytes in all, the rate in
// bits per second and the seconds remaining. The export image controller makes
// one per run, starts it, and pushes the byte count into it as the upload
// advances; the progress sheet observes its keys through the transformers.
//
// Observable keys: "transBytes", "totalBytes", "transRate", "timeRemain",
// "progress". The last three depend on "transBytes", so a change of the byte
// count (through setValueForKeyPath or setTransBytes) notifies all four.
// Writable through key-value coding: "transBytes", "totalBytes".
//
// Rate and time remaining are derived only once more than 8 seconds have
// passed since start(): early figures of a transfer say little.
//
// Time comes from a TimeSource, steady_clock by default; timeSourceOf makes
// one of the run loop's clock, so a test's ManualClock drives the status too.
// Thread: the host's main thread.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "kvo/Observable.h"
#include "runloop/Clock.h"

class VNExportStatus : public vn::Observable {
 public:
  using Clock = std::chrono::steady_clock;
  using TimeSource = std::function<Clock::time_point()>;

  // Total 0.
  VNExportStatus();
  // Time remaining, rate and bytes sent 0; stopped. An empty `now` takes the
  // default time source.
  explicit VNExportStatus(std::uint64_t totalBytes, TimeSource now = {});
  // Runs stop().
  ~VNExportStatus() override;

  static std::shared_ptr<VNExportStatus> create(std::uint64_t totalBytes = 0, TimeSource now = {});

  // Reads `clock`, which must outlive every status given this source.
  static TimeSource timeSourceOf(const vn::Clock& clock);

  // The source new statuses use when given none (steady_clock::now when this
  // is empty). For tests that drive code which makes its own statuses.
  static void setDefaultTimeSource(TimeSource now);

  // stop(), then bytes sent, rate and time remaining 0, and the start time is
  // now. Notifies as a change of "transBytes".
  void start();
  // Drops the start time: later byte counts derive nothing.
  void stop();
  bool isRunning() const { return mStartTime.has_value(); }

  // Stores the byte count; once more than 8 seconds have passed since start(),
  // also the rate (bits per second) and, when the rate is not 0, the seconds
  // remaining for what is left of the total. Notifies observers.
  void setTransBytes(std::uint64_t bytes);
  std::uint64_t transBytes() const { return mTransBytes; }

  std::uint64_t totalBytes() const { return mTotalBytes; }
  // Stores the total; derives nothing. Notifies observers of "totalBytes".
  void setTotalBytes(std::uint64_t bytes);

  float transRate() const { return mTransRate; }
  double timeRemain() const { return mTimeRemain; }
  // Bytes sent over total (0 when the total is 0); not clamped, so it exceeds
  // 1 when more than the total was sent.
  float progress() const;

 private:
  void storeTransBytes(std::uint64_t bytes);

  double mTimeRemain = 0;
  float mTransRate = 0;
  std::uint64_t mTransBytes = 0;
  std::uint64_t mTotalBytes = 0;
  std::optional<Clock::time_point> mStartTime;
  TimeSource mNow;
};
