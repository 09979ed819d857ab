// VNExportStatus: the 8-second rule, rate and time remaining on a clock the
// test advances, and the change notifications the progress sheet relies on.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "TestValues.h"
#include "VNExportStatus.h"
#include "kvo/Observable.h"
#include "runloop/Clock.h"

namespace {

using namespace std::chrono_literals;

// The run loop's manual clock drives the status in every test here.
struct ManualTime {
  vn::ManualClock clock;
  // The status reads time only through this source, so advancing the manual clock is the only way
  // time passes for it.
  VNExportStatus::TimeSource source() { return VNExportStatus::timeSourceOf(clock); }
  void advance(std::chrono::milliseconds by) { clock.advance(by); }
};

TEST(ExportStatusTest, FiguresFollowTheEightSecondRule) {
  ManualTime time;
  // The steps run in order on one status with 10000 bytes in total. Each step advances the clock,
  // acts, then checks rate and time remaining. The 8 s threshold is strict: at exactly 8 s nothing
  // is derived. Rate is in bits per second.
  auto status = VNExportStatus::create(10000, time.source());
  struct Step {
    const char* name;
    enum { kSet, kStart, kStop } action;
    std::chrono::milliseconds advance;
    std::uint64_t bytes;
    float rate;
    double remain;
  };
  const Step steps[] = {
      {"bytes while stopped derive nothing", Step::kSet, 20s, 4000, 0, 0},
      {"start zeroes the figures", Step::kStart, 0s, 0, 0, 0},
      {"within the first 8 s nothing is derived", Step::kSet, 5s, 1000, 0, 0},
      {"at exactly 8 s still nothing", Step::kSet, 3s, 2000, 0, 0},
      // 2000 bytes in 10 s = 1600 bit/s; 8000 bytes left = 40 s.
      {"after 8 s rate and time remaining", Step::kSet, 2s, 2000, 1600, 40},
      {"rate 0 keeps the time remaining", Step::kSet, 0s, 0, 0, 40},
      // 12000 bytes in 20 s; more than the total leaves nothing to send.
      {"more than the total leaves 0 s", Step::kSet, 10s, 12000, 4800, 0},
      {"stop freezes rate and time", Step::kStop, 0s, 0, 4800, 0},
      {"bytes after stop derive nothing", Step::kSet, 10s, 5000, 4800, 0},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    time.advance(step.advance);
    switch (step.action) {
      case Step::kStart:
        status->start();
        break;
      case Step::kStop:
        status->stop();
        break;
      case Step::kSet:
        // The byte count is stored as given in every state; only the derived figures depend on
        // start and stop.
        status->setTransBytes(step.bytes);
        EXPECT_EQ(status->transBytes(), step.bytes);
        break;
    }
    EXPECT_FLOAT_EQ(status->transRate(), step.rate);
    EXPECT_DOUBLE_EQ(status->timeRemain(), step.remain);
  }
}

TEST(ExportStatusTest, ProgressIsAPlainRatio) {
  // Progress is transBytes over totalBytes. With a total of 0 it is 0 instead of a division by
  // zero. 50/200 gives 0.25, and 300/200 gives 1.5, not clamped to 1.
  auto status = VNExportStatus::create(0);
  status->setTransBytes(50);
  EXPECT_EQ(status->progress(), 0.0f) << "total 0";
  status->setTotalBytes(200);
  EXPECT_FLOAT_EQ(status->progress(), 0.25f);
  status->setTransBytes(300);
  EXPECT_FLOAT_EQ(status->progress(), 1.5f) << "not clamped";
}

TEST(ExportStatusTest, DefaultTimeSourceReachesStatusesMadeElsewhere) {
  ManualTime time;
  VNExportStatus::setDefaultTimeSource(time.source());
  auto status = VNExportStatus::create(1000);
  // The default is taken when the status is created, so clearing it afterwards leaves this status
  // on the manual clock. 900 bytes × 8 / 9 s = 800 bit/s.
  VNExportStatus::setDefaultTimeSource({});
  status->start();
  time.advance(9s);
  status->setTransBytes(900);
  EXPECT_FLOAT_EQ(status->transRate(), 800.0f);
}

// Records every notification as "keyPath old -> new".
class Recorder : public vn::Observer {
 public:
  void observeValueForKeyPath(const std::string& keyPath, vn::Observable&,
                              const vn::KeyValueChange& change, const void*) override {
    // Values are described with type suffixes ("0u" unsigned, "0f" float), as the expected strings
    // show.
    events.push_back(keyPath + " " + change.oldValue.describe() + " -> " +
                     change.newValue.describe());
  }
  std::vector<std::string> events;
};

TEST(ExportStatusTest, SettingBytesByKeyPathNotifiesTheDependentKeys) {
  ManualTime time;
  auto status = VNExportStatus::create(1000, time.source());
  status->start();
  time.advance(10s);
  Recorder recorder;
  for (const char* key : {"transBytes", "timeRemain", "transRate", "progress", "totalBytes"})
    status->addObserver(&recorder, key, vn::kObserveNew | vn::kObserveOld, nullptr);

  // One key-path write notifies transBytes, then timeRemain, transRate and progress, in that
  // order. 500 of 1000 bytes gives 0.5.
  EXPECT_TRUE(status->setValueForKeyPath("transBytes", 500u));
  // 500 bytes in 10 s = 400 bit/s; 500 bytes left = 10 s.
  EXPECT_EQ(recorder.events, (std::vector<std::string>{
                                 "transBytes 0u -> 500u",
                                 "timeRemain 0 -> 10",
                                 "transRate 0f -> 400f",
                                 "progress 0f -> 0.5f",
                             }));
  recorder.events.clear();

  // Only totalBytes is notified here. The count of 5 is one observation per key registered.
  status->setTotalBytes(2000);
  EXPECT_EQ(recorder.events, (std::vector<std::string>{"totalBytes 1000u -> 2000u"}));
  EXPECT_EQ(status->observationCount(), 5u);
  // The observations are removed before the recorder, declared after the status, is destroyed.
  for (const char* key : {"transBytes", "timeRemain", "transRate", "progress", "totalBytes"})
    status->removeObserver(&recorder, key, nullptr);
}

TEST(ExportStatusTest, DerivedKeysAreReadOnly) {
  auto status = VNExportStatus::create(100);
  // Writes to derived keys return false and leave the value unchanged. totalBytes accepts an int
  // and reads back as 300u.
  EXPECT_FALSE(status->setValueForKey("transRate", 5.0f));
  EXPECT_FALSE(status->setValueForKey("progress", 0.5f));
  EXPECT_EQ(status->valueForKey("transRate"), vn::Value(0.0f));
  EXPECT_TRUE(status->setValueForKey("totalBytes", 300));
  EXPECT_EQ(status->totalBytes(), 300u);
}

}  // namespace
