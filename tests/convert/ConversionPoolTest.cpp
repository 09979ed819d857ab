/*
 * Tests ConversionPool, which is built from a staging folder, a worker count and a converter.
 * start() hands it the jobs to convert ahead of time, and take(index, dest) delivers each result
 * to a destination. The tests wrap convertToJpeg in a recording converter, so Calls can tell which
 * jobs ran, how often and on which thread. A Gate holds a chosen job, either to force the caller
 * to convert a job itself or to destroy the pool mid-run. Several tests finish by checking what
 * reached out and that staging is empty once the pool is gone.
 */
#include "ConversionPool.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

#include "Gate.h"
#include "ImageFixtures.h"
#include "TestEnvironment.h"

namespace vn::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using convert::ConversionJob;
using convert::ConversionPool;
using convert::ConvertOptions;
using convert::ConvertResult;
using convert::convertToJpeg;

// Upper bound for waitFor, so a stuck pool fails the test instead of hanging it.
constexpr auto kDeadline = 30s;

// Which jobs a converter was asked to run, and on which thread.
class Calls {
 public:
  // Notifies only after the lock is released, waking every waiting waitFor.
  void record(int index) {
    {
      std::lock_guard lock(mMutex);
      mCalls.push_back({index, std::this_thread::get_id()});
    }
    mChanged.notify_all();
  }
  // Waits (under the deadline) until `n` calls were made; false if they were not.
  bool waitFor(std::size_t n) {
    // The predicate is rechecked under the lock, so calls recorded before the wait began also
    // count.
    std::unique_lock lock(mMutex);
    return mChanged.wait_for(lock, kDeadline, [&] { return mCalls.size() >= n; });
  }
  // Counts calls per job index; any count above 1 means that job was converted twice.
  std::map<int, int> timesPerJob() {
    std::lock_guard lock(mMutex);
    std::map<int, int> times;
    for (const auto& call : mCalls) ++times[call.first];
    return times;
  }
  // Job indices converted on the given thread, which tells caller-thread conversions from worker
  // ones.
  std::set<int> onThread(std::thread::id thread) {
    std::lock_guard lock(mMutex);
    std::set<int> jobs;
    for (const auto& call : mCalls)
      if (call.second == thread) jobs.insert(call.first);
    return jobs;
  }

 private:
  std::mutex mMutex;
  std::condition_variable mChanged;
  std::vector<std::pair<int, std::thread::id>> mCalls;
};

class ConversionPoolTest : public ::testing::Test {
 protected:
  // Photos p0.jpg ... in the scratch folder, landscape and portrait in turn.
  std::vector<ConversionJob> photos(int count) {
    std::vector<ConversionJob> jobs;
    for (int i = 0; i < count; ++i) {
      const fs::path file = sources / ("p" + std::to_string(i) + ".jpg");
      // Odd indices are portrait (60 x 90) and even ones landscape (90 x 60). A 30 x 30 box
      // therefore yields 20 x 30 and 30 x 20 respectively.
      writeBytes(file, encodeJpeg(i % 2 ? quadrants(60, 90) : quadrants(90, 60)));
      jobs.push_back({file, ConvertOptions{30, 30}});
    }
    return jobs;
  }

  // convertToJpeg, recorded in `calls`, after `hold` for the job when given.
  static ConversionPool::Converter recorded(Calls& calls,
                                            std::function<void(int index)> hold = {}) {
    // The index comes from the file name: p3.jpg has stem p3, and substr(1) leaves 3. calls is
    // captured by reference, so it must outlive the pool; each test declares it before the pool.
    return [&calls, hold](const fs::path& source, const fs::path& dest,
                          const ConvertOptions& options) {
      const int index = std::stoi(source.stem().string().substr(1));
      calls.record(index);
      if (hold) hold(index);
      return convertToJpeg(source, dest, options);
    };
  }

  std::set<std::string> names(const fs::path& folder) {
    std::set<std::string> found;
    // Paths are taken relative to the folder and listed recursively, so subfolders left behind
    // would show up too.
    for (const auto& entry : fs::recursive_directory_iterator(folder))
      found.insert(fs::relative(entry.path(), folder).string());
    return found;
  }

  ScratchFolder folder;
  const fs::path sources = folder / "sources";
  const fs::path staging = folder / "staging";
  const fs::path out = folder / "out";

  // The three folders are made before each test. One test passes a folder that does not exist in
  // place of staging.
  void SetUp() override {
    fs::create_directories(sources);
    fs::create_directories(staging);
    fs::create_directories(out);
  }
};

TEST_F(ConversionPoolTest, ConvertsEveryJobAheadAndHandsEachOver) {
  Calls calls;
  {
    ConversionPool pool(staging, 2, recorded(calls));
    pool.start(photos(6));
    EXPECT_EQ(pool.size(), 6u);
    // The takes start only after all six calls, so every take must find a finished conversion
    // rather than convert the job itself.
    ASSERT_TRUE(calls.waitFor(6));  // the workers reached every job before any take
    for (int i = 0; i < 6; ++i) {
      SCOPED_TRACE(i);
      const fs::path dest = out / ("photo-" + std::to_string(i));
      const ConvertResult result = pool.take(i, dest);
      ASSERT_TRUE(result.ok()) << result.error;
      const RgbImage image = decodeJpegFile(dest);
      EXPECT_EQ(image.width, i % 2 ? 20 : 30);
      EXPECT_EQ(image.height, i % 2 ? 30 : 20);
      EXPECT_EQ(result.width, image.width);
    }
  }
  // Checked after the block, once the pool is destroyed: none of the conversions ran on the test
  // thread.
  EXPECT_TRUE(calls.onThread(std::this_thread::get_id()).empty());
  EXPECT_EQ(calls.timesPerJob(),
            (std::map<int, int>{{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}}));
  EXPECT_TRUE(names(staging).empty());
}

TEST_F(ConversionPoolTest, ConvertsAJobNoWorkerHasReachedOnTheCallersThread) {
  Calls calls;
  Gate gate;
  {
    // One worker, held on job 0: jobs 1 and 2 wait for it.
    ConversionPool pool(staging, 1, recorded(calls, [&](int index) {
                          if (index == 0) gate.wait();
                        }));
    pool.start(photos(3));
    // Job 2 is taken while the single worker is held on job 0, so take has to convert it on this
    // thread.
    const ConvertResult result = pool.take(2, out / "two");
    ASSERT_TRUE(result.ok()) << result.error;
    EXPECT_EQ(decodeJpegFile(out / "two").width, 30);
    EXPECT_EQ(calls.onThread(std::this_thread::get_id()), std::set<int>{2});

    // Opened only now, so the worker still converts jobs 0 and 1. The counts checked below show
    // that it does not convert job 2 again.
    gate.open();
    EXPECT_TRUE(pool.take(0, out / "zero").ok());
    EXPECT_TRUE(pool.take(1, out / "one").ok());
  }
  EXPECT_EQ(calls.timesPerJob(), (std::map<int, int>{{0, 1}, {1, 1}, {2, 1}}));
  EXPECT_EQ(names(out), (std::set<std::string>{"one", "two", "zero"}));
  EXPECT_TRUE(names(staging).empty());
}

TEST_F(ConversionPoolTest, HandsOverFailuresAndRefusesUnknownOrRepeatedTakes) {
  std::vector<ConversionJob> jobs = photos(1);
  // p1.jpg holds text and p2.jpg is never written, which gives two different failure messages.
  jobs.push_back({folder.write("sources/p1.jpg", "no picture"), ConvertOptions{30, 30}});
  jobs.push_back({sources / "p2.jpg", ConvertOptions{30, 30}});  // missing
  Calls calls;
  ConversionPool pool(staging, 2, recorded(calls));
  pool.start(jobs);

  struct Case {
    std::size_t index;
    const char* error;  // how it starts; "" for success
  };
  // Job 0 is taken twice in a row, and index 3 is past the three jobs.
  for (const Case& c :
       {Case{1, "not a readable image"}, Case{2, "cannot read"}, Case{0, ""},
        Case{0, "conversion job 0 already taken"}, Case{3, "no conversion job 3"}}) {
    SCOPED_TRACE(c.index);
    const fs::path dest = out / ("taken-" + std::to_string(c.index));
    const bool existed = fs::exists(dest);
    const ConvertResult result = pool.take(c.index, dest);
    // rfind at position 0 tests for a prefix. An empty expected prefix matches any error, so the
    // next line also requires a success to carry none.
    EXPECT_EQ(result.error.rfind(c.error, 0), 0u) << result.error;
    EXPECT_EQ(result.error.empty(), std::string(c.error).empty()) << result.error;
    // The second take of job 0 uses taken-0, which the first take wrote. Apart from that, a failed
    // take must not create its destination.
    EXPECT_EQ(fs::exists(dest), result.ok() || existed);
  }
}

TEST_F(ConversionPoolTest, ReportsAConverterThatThrowsWithoutLosingTheWorker) {
  ConversionPool pool(staging, 1,
                      [](const fs::path& source, const fs::path& dest,
                         const ConvertOptions& options) -> ConvertResult {
                        // The exception becomes the job's error, and the same single worker still
                        // converts jobs 1 and 2.
                        if (source.stem() == "p0") throw std::runtime_error("boom");
                        return convertToJpeg(source, dest, options);
                      });
  pool.start(photos(3));
  EXPECT_EQ(pool.take(0, out / "zero").error, "conversion failed: boom");
  EXPECT_TRUE(pool.take(1, out / "one").ok());
  EXPECT_TRUE(pool.take(2, out / "two").ok());
}

TEST_F(ConversionPoolTest, DestroyedMidRunItLeavesNothingBehind) {
  Calls calls;
  Gate gate;
  auto pool = std::make_unique<ConversionPool>(staging, 1, recorded(calls, [&](int index) {
                                                 if (index == 1) gate.wait();
                                               }));
  pool->start(photos(12));
  // Two calls mean the single worker has reached job 1 and is held there, so jobs 2 to 11 have not
  // started.
  ASSERT_TRUE(calls.waitFor(2));  // job 0 done or nearly, job 1 held
  ASSERT_TRUE(pool->take(0, out / "zero").ok());
  // The gate is opened from another thread while reset() destroys the pool on this one, so the
  // held job is released during destruction.
  std::thread opener([&] { gate.open(); });
  pool.reset();
  opener.join();

  // Nothing staged outlives the pool, and only the taken job reached out. No job ran twice, though
  // jobs after 1 may never have run at all.
  EXPECT_TRUE(names(staging).empty());
  EXPECT_EQ(names(out), std::set<std::string>{"zero"});
  for (const auto& [index, times] : calls.timesPerJob()) EXPECT_EQ(times, 1) << index;
}

TEST_F(ConversionPoolTest, WithoutAStagingFolderEachTakeConvertsItself) {
  Calls calls;
  {
    // The staging folder does not exist. Every take then converts on the caller's thread, and the
    // folder is never created.
    ConversionPool pool(folder / "missing", 2, recorded(calls));
    pool.start(photos(3));
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(pool.take(i, out / std::to_string(i)).ok());
    // A second start on the same pool throws.
    EXPECT_THROW(pool.start(photos(1)), std::logic_error);
  }
  EXPECT_EQ(calls.onThread(std::this_thread::get_id()), (std::set<int>{0, 1, 2}));
  EXPECT_FALSE(fs::exists(folder / "missing"));
}

}  // namespace
}  // namespace vn::test
