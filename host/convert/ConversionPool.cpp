/*
 * Runs a list of conversion jobs on worker threads into a private staging folder while the owner
 * takes results by index. Each slot goes Waiting, Converting, Done, Taken under one mutex. Workers
 * claim the next Waiting slot and notify mChanged on Done. take() waits for that, or claims a
 * still-Waiting slot and converts it straight to the destination.
 */
#include "ConversionPool.h"

#include <unistd.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <system_error>

#include "AtomicFile.h"
#include "VipsDecode.h"

namespace vn::convert {
namespace {

// A converter that throws must not take a worker thread (and the process)
// down with it.
ConvertResult runGuarded(const ConversionPool::Converter& converter, const ConversionJob& job,
                         const std::filesystem::path& dest) {
  try {
    return converter(job.source, dest, job.options);
  } catch (const std::exception& e) {
    return {std::string("conversion failed: ") + e.what()};
  } catch (...) {
    return {"conversion failed"};
  }
}

}  // namespace

ConversionPool::ConversionPool(std::filesystem::path staging, unsigned workers, Converter converter)
    : mStagingParent(std::move(staging)),
      mWorkerCount(workers ? workers : std::max(1u, std::thread::hardware_concurrency())),
      mConverter(std::move(converter)) {}

ConversionPool::~ConversionPool() {
  {
    std::lock_guard lock(mMutex);
    // Workers check mClosing before each claim, so none starts a new job after this; join waits
    // only for conversions under way.
    mClosing = true;
  }
  for (std::thread& worker : mWorkers) worker.join();
  std::error_code ignored;
  if (!mStaging.empty()) std::filesystem::remove_all(mStaging, ignored);
}

void ConversionPool::start(std::vector<ConversionJob> jobs) {
  std::lock_guard lock(mMutex);
  if (mStarted) throw std::logic_error("ConversionPool::start called twice");
  mStarted = true;
  mSlots.reserve(jobs.size());
  for (ConversionJob& job : jobs) mSlots.push_back({std::move(job), State::Waiting, {}});
  if (mSlots.empty()) return;

  std::string name = (mStagingParent / "convert-XXXXXX").string();
  // If mkdtemp fails, mStaging stays empty and no worker starts, so every slot waits for take() to
  // convert it directly.
  if (!::mkdtemp(name.data())) return;
  mStaging = name;
  // No more threads than jobs: 8 workers and 3 jobs start 3 threads.
  const std::size_t count = std::min<std::size_t>(mWorkerCount, mSlots.size());
  for (std::size_t i = 0; i < count; ++i) {
    try {
      mWorkers.emplace_back([this] { work(); });
    } catch (const std::system_error&) {
      break;  // fewer workers; take() converts what they do not reach
    }
  }
}

std::size_t ConversionPool::size() const {
  std::lock_guard lock(mMutex);
  return mSlots.size();
}

std::filesystem::path ConversionPool::stagedPath(std::size_t index) const {
  return mStaging / (std::to_string(index) + ".jpg");
}

void ConversionPool::work() {
  for (;;) {
    std::size_t index = 0;
    ConversionJob job;
    {
      std::lock_guard lock(mMutex);
      while (mNext < mSlots.size() && mSlots[mNext].state != State::Waiting) ++mNext;
      if (mClosing || mNext == mSlots.size()) break;
      index = mNext++;
      mSlots[index].state = State::Converting;
      job = mSlots[index].job;
    }
    // Converting outside the lock, to this index's staged name, lets other workers and take() go
    // on meanwhile.
    ConvertResult result = runGuarded(mConverter, job, stagedPath(index));
    {
      std::lock_guard lock(mMutex);
      mSlots[index].result = std::move(result);
      mSlots[index].state = State::Done;
    }
    mChanged.notify_all();
  }
  releaseVipsThreadState();
}

ConvertResult ConversionPool::take(std::size_t index, const std::filesystem::path& dest) {
  std::unique_lock lock(mMutex);
  if (index >= mSlots.size()) return {"no conversion job " + std::to_string(index)};
  Slot& slot = mSlots[index];
  switch (slot.state) {
    case State::Taken:
      return {"conversion job " + std::to_string(index) + " already taken"};
    case State::Waiting: {
      slot.state = State::Converting;  // keeps the workers away from it
      const ConversionJob job = slot.job;
      lock.unlock();
      ConvertResult result = runGuarded(mConverter, job, dest);
      lock.lock();
      // Converted straight to `dest`, so nothing is staged to move.
      slot.state = State::Taken;
      return result;
    }
    case State::Converting:
    case State::Done:
      break;
  }
  // A Converting slot belongs to a worker; this waits until it sets Done and notifies.
  mChanged.wait(lock, [&slot] { return slot.state == State::Done; });
  slot.state = State::Taken;
  ConvertResult result = std::move(slot.result);
  lock.unlock();
  if (!result.ok()) return result;
  // If the move fails, the staged file is removed, so no result stays behind for a job already
  // taken.
  if (std::string error = moveFile(stagedPath(index), dest); !error.empty()) {
    std::error_code ignored;
    std::filesystem::remove(stagedPath(index), ignored);
    return {error};
  }
  return result;
}

}  // namespace vn::convert
