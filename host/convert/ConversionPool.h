#pragma once
// Converts a whole selection ahead, on every core, while the caller asks for
// the photos one at a time: the host starts the pool with the selection at
// the first export call, then takes each photo as the plug-in asks for it, and
// finds most of them ready.
//
// Threads: start(), take() and the destructor are called on one thread, the
// owner's (the host's main thread). The workers are the pool's own; they only
// run the converter and write into the pool's staging folder.

#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "ConvertToJpeg.h"

namespace vn::convert {

struct ConversionJob {
  std::filesystem::path source;
  ConvertOptions options;
};

class ConversionPool {
 public:
  // What converts one job; convertToJpeg unless a test gives another. It is
  // called on worker threads and on the owner's thread, several at once.
  using Converter = std::function<ConvertResult(const std::filesystem::path& source,
                                                const std::filesystem::path& dest,
                                                const ConvertOptions& options)>;

  // Results wait in a private folder that the pool makes inside `staging` (an
  // existing folder, best on the file system of the destinations) and removes
  // with everything in it. `workers` threads convert ahead; 0 means one per
  // core (std::thread::hardware_concurrency(), at least 1).
  explicit ConversionPool(std::filesystem::path staging, unsigned workers = 0,
                          Converter converter = convertToJpeg);

  // Cancels the jobs no worker has started, waits for the ones in progress
  // (one conversion each, at most) and removes the staging folder with every
  // result not taken. REQUIRES: no take() in progress.
  ~ConversionPool();

  ConversionPool(const ConversionPool&) = delete;
  ConversionPool& operator=(const ConversionPool&) = delete;

  // Starts converting `jobs` in their order. Without a staging folder (it could
  // not be made) no worker starts, and take() converts each job itself.
  // REQUIRES: start() not called before on this pool.
  void start(std::vector<ConversionJob> jobs);

  // The result of job `index` with its JPEG moved to `dest` (renamed, or copied
  // across file systems; `dest` is replaced atomically either way). Waits for a
  // worker that is converting it; a job no worker has started yet is converted
  // here and now, straight to `dest`. Each job can be taken once; taking an
  // unknown job, or one a second time, gives an error result.
  ConvertResult take(std::size_t index, const std::filesystem::path& dest);

  // The number of jobs given to start().
  std::size_t size() const;

 private:
  enum class State { Waiting, Converting, Done, Taken };
  struct Slot {
    ConversionJob job;
    State state = State::Waiting;
    ConvertResult result;
  };

  void work();
  std::filesystem::path stagedPath(std::size_t index) const;

  const std::filesystem::path mStagingParent;
  const unsigned mWorkerCount;
  const Converter mConverter;
  std::filesystem::path mStaging;  // made by start(); empty when it could not be

  mutable std::mutex mMutex;
  std::condition_variable mChanged;  // a slot became Done
  std::vector<Slot> mSlots;
  std::size_t mNext = 0;  // the first slot a worker may still find Waiting
  bool mStarted = false;
  bool mClosing = false;
  std::vector<std::thread> mWorkers;
};

}  // namespace vn::convert
