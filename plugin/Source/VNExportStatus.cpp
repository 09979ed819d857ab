/*
 * Holds the figures of one export run and derives the rate and time remaining each time the byte
 * count is stored. The constructor defines the observable keys. setTransBytes and the "transBytes"
 * key-path setter both pass through storeTransBytes, and start resets the figures, so observers of
 * the derived keys are notified with each count. Derived figures appear only after start(); stop()
 * freezes them at their last values.
 */
#include "VNExportStatus.h"

namespace {

// Figures of the first seconds of a transfer swing too much to be shown.
constexpr double kSettleSeconds = 8.0;

// Empty until setDefaultTimeSource fills it. The constructor then falls back to steady_clock.
VNExportStatus::TimeSource& defaultTimeSource() {
  static VNExportStatus::TimeSource source;
  return source;
}

}  // namespace

VNExportStatus::VNExportStatus() : VNExportStatus(0) {}

VNExportStatus::VNExportStatus(std::uint64_t totalBytes, TimeSource now)
    : mTotalBytes(totalBytes), mNow(std::move(now)) {
  // Each status copies the default source at construction, so setDefaultTimeSource affects only
  // statuses made later.
  if (!mNow) mNow = defaultTimeSource();
  if (!mNow) mNow = [] { return Clock::now(); };

  // The key-path setter goes through storeTransBytes, so a write through setValueForKeyPath
  // derives the rate and time remaining just as setTransBytes does.
  defineKey(
      "transBytes", [this] { return vn::Value(mTransBytes); },
      [this](const vn::Value& v) { storeTransBytes(v.asUInt64()); });
  defineKey(
      "totalBytes", [this] { return vn::Value(mTotalBytes); },
      [this](const vn::Value& v) { mTotalBytes = v.asUInt64(); });
  defineKey("transRate", [this] { return vn::Value(mTransRate); });
  defineKey("timeRemain", [this] { return vn::Value(mTimeRemain); });
  defineKey("progress", [this] { return vn::Value(progress()); });
  defineAffectingKeys("timeRemain", {"transBytes"});
  defineAffectingKeys("transRate", {"transBytes"});
  defineAffectingKeys("progress", {"transBytes"});
}

VNExportStatus::~VNExportStatus() {
  stop();
}

std::shared_ptr<VNExportStatus> VNExportStatus::create(std::uint64_t totalBytes, TimeSource now) {
  return std::make_shared<VNExportStatus>(totalBytes, std::move(now));
}

VNExportStatus::TimeSource VNExportStatus::timeSourceOf(const vn::Clock& clock) {
  // The clock is captured by reference, which is why it must outlive every status that uses this
  // source.
  return [&clock] { return clock.now(); };
}

void VNExportStatus::setDefaultTimeSource(TimeSource now) {
  defaultTimeSource() = std::move(now);
}

void VNExportStatus::start() {
  stop();
  changeValueForKey("transBytes", [this] {
    mTimeRemain = 0;
    mTransRate = 0;
    mTransBytes = 0;
  });
  mStartTime = mNow();
}

void VNExportStatus::stop() {
  mStartTime.reset();
}

void VNExportStatus::setTransBytes(std::uint64_t bytes) {
  changeValueForKey("transBytes", [this, bytes] { storeTransBytes(bytes); });
}

void VNExportStatus::setTotalBytes(std::uint64_t bytes) {
  changeValueForKey("totalBytes", [this, bytes] { mTotalBytes = bytes; });
}

float VNExportStatus::progress() const {
  // A total of 0 would divide by zero, so the progress is 0 instead.
  if (mTotalBytes == 0) return 0.0f;
  return static_cast<float>(static_cast<double>(mTransBytes) / static_cast<double>(mTotalBytes));
}

void VNExportStatus::storeTransBytes(std::uint64_t bytes) {
  mTransBytes = bytes;
  if (!mStartTime) return;
  const double elapsed = std::chrono::duration<double>(mNow() - *mStartTime).count();
  // At exactly 8 seconds, or with a clock that went backwards, nothing is derived, and the rate
  // and time remaining keep their earlier values.
  if (!(elapsed > kSettleSeconds)) return;

  // 10,000,000 bytes after 10 s gives 80,000,000 bits / 10 s, which is 8,000,000 bit/s.
  mTransRate = static_cast<float>(static_cast<double>(bytes * 8) / elapsed);
  if (mTransRate == 0.0f) return;  // nothing sent yet: keep the last estimate
  // More sent than the total (the caller's float arithmetic can overshoot it)
  // leaves nothing to send; without this the unsigned difference would wrap
  // to an estimate of billions of hours.
  const std::uint64_t left = bytes < mTotalBytes ? mTotalBytes - bytes : 0;
  // With a total of 20,000,000 bytes, 10,000,000 are left: 80,000,000 bits at 8,000,000 bit/s
  // gives 10 s.
  mTimeRemain = static_cast<double>(left * 8) / static_cast<double>(mTransRate);
}
