// The plug-in's upload next to the curl tool, on the stand-in service over
// loopback, side by side in one run.
//
// Reproduce (release build, from the repository root):
//   cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DVN_BENCH=ON -DVN_TESTS=OFF
//   cmake --build build/bench --target upload_bench -j2
//   build/bench/bench/upload/upload_bench
//
// Three figures, printed ratios first after the runs (medians of the
// repetitions, which run interleaved in random order):
//  1. Throughput: one 10 MB photo through CUploadFileCommand (find-image,
//     then the post) against `curl -F ... -H 'Expect:'` posting the same form
//     to the same endpoint (one curl process per photo, as a script runs it).
//     Goal: at least 0.9 of curl's rate.
//  2. Per-photo overhead: 100 photos of 300 KB, find-image and post each,
//     against one curl process making the same 100 "findImage" calls and 100
//     posts in a row with --next, once over one kept-alive connection and
//     once with a new connection per request. Goal: at most 1.3 x the faster
//     of the two.
//  3. Peak memory (VmHWM) of a process that uploads a 50 MB photo, next to
//     one that uploads 100 bytes. Goal: below 2.5 x the file + 40 MB.
// Every photo is new to the service (its first bytes change before each
// round), so none is skipped as already there.

#include <benchmark/benchmark.h>
#include <libdeflate.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "BenchService.h"
#include "CFindFileCommand.h"
#include "CSCSoapCommand.h"
#include "CUploadFileCommand.h"
#include "CommandUploader.h"
#include "CurlRequests.h"
#include "Program.h"
#include "runloop/RunLoop.h"

namespace {

namespace fs = std::filesystem;
using vn::bench::CommandUploader;
using vn::bench::CurlRequests;

constexpr std::size_t kLargePhoto = 10 * 1000 * 1000;
constexpr std::size_t kSmallPhoto = 300 * 1000;
constexpr int kSmallPhotos = 100;
constexpr std::size_t kMemoryPhoto = 50 * 1000 * 1000;
constexpr const char* kAlbum = "Bench";

// One photo file; renew() makes it a photo the service has not seen.
struct Photo {
  fs::path path;
  std::string bytes;
  std::uint32_t crc = 0;

  void renew(std::uint64_t serial) {
    std::memcpy(bytes.data(), &serial, sizeof serial);
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    crc = libdeflate_crc32(0, bytes.data(), bytes.size()) & 0x7FFFFFFFu;
  }

  std::shared_ptr<CMediaItem> item() const {
    return vn::bench::mediaItemFor(path, kAlbum, crc, bytes.size());
  }
};

Photo makePhoto(const fs::path& path, std::size_t size, std::uint64_t seed) {
  Photo photo{path, std::string(size, '\0')};
  std::mt19937_64 random(seed);
  for (std::size_t i = 0; i + 8 <= size; i += 8) {
    const std::uint64_t v = random();
    std::memcpy(photo.bytes.data() + i, &v, 8);
  }
  return photo;
}

struct Fixture {
  fs::path dir;
  std::optional<vn::bench::BenchService> service;
  Photo large;
  std::vector<Photo> small;
  std::uint64_t serial = 0;
  vn::RunLoop loop;
  CommandUploader uploader{loop};

  // A folder of curl's config and request bodies, emptied.
  fs::path curlFolder() const {
    const fs::path folder = dir / "curl";
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
  }
};

Fixture* gFixture = nullptr;

void BM_LargePhoto_Command(benchmark::State& state) {
  Fixture& f = *gFixture;
  for (auto _ : state) {
    state.PauseTiming();
    f.large.renew(++f.serial);
    state.ResumeTiming();
    if (const auto code = f.uploader.upload(f.large.item()).code; code != 0) {
      state.SkipWithError(("the upload ended with " + std::to_string(code)).c_str());
      break;
    }
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(kLargePhoto));
}

void BM_LargePhoto_Curl(benchmark::State& state) {
  Fixture& f = *gFixture;
  for (auto _ : state) {
    state.PauseTiming();
    f.large.renew(++f.serial);
    CurlRequests curl(f.curlFolder());
    curl.addUpload(CUploadFileCommand::uploadEndpointURL(), f.service->token(), *f.large.item());
    state.ResumeTiming();
    if (!curl.run()) {
      state.SkipWithError("curl failed");
      break;
    }
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(kLargePhoto));
}

void BM_SmallPhotos_Command(benchmark::State& state) {
  Fixture& f = *gFixture;
  for (auto _ : state) {
    state.PauseTiming();
    for (auto& photo : f.small) photo.renew(++f.serial);
    state.ResumeTiming();
    for (const auto& photo : f.small) {
      if (const auto code = f.uploader.upload(photo.item()).code; code != 0) {
        state.SkipWithError(("an upload ended with " + std::to_string(code)).c_str());
        return;
      }
    }
  }
}

// The same 100 findImage calls and 100 posts from one curl process.
void smallPhotosWithCurl(benchmark::State& state, bool keepAlive) {
  Fixture& f = *gFixture;
  for (auto _ : state) {
    state.PauseTiming();
    CurlRequests curl(f.curlFolder());
    curl.setKeepAlive(keepAlive);
    for (auto& photo : f.small) {
      photo.renew(++f.serial);
      const auto item = photo.item();
      curl.addSoapCall(CSCSoapCommand::requestFor(
          CFindFileCommand::requestMessage(f.service->token(), *item, 0)));
      curl.addUpload(CUploadFileCommand::uploadEndpointURL(), f.service->token(), *item);
    }
    state.ResumeTiming();
    if (!curl.run()) {
      state.SkipWithError("curl failed");
      break;
    }
  }
}
void BM_SmallPhotos_CurlKeptAlive(benchmark::State& state) {
  smallPhotosWithCurl(state, true);
}
void BM_SmallPhotos_CurlNewConnections(benchmark::State& state) {
  smallPhotosWithCurl(state, false);
}

BENCHMARK(BM_LargePhoto_Command)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->Repetitions(8)
    ->UseRealTime()
    ->ReportAggregatesOnly();
BENCHMARK(BM_LargePhoto_Curl)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->Repetitions(8)
    ->UseRealTime()
    ->ReportAggregatesOnly();
BENCHMARK(BM_SmallPhotos_Command)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(6)
    ->UseRealTime()
    ->ReportAggregatesOnly();
BENCHMARK(BM_SmallPhotos_CurlKeptAlive)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(6)
    ->UseRealTime()
    ->ReportAggregatesOnly();
BENCHMARK(BM_SmallPhotos_CurlNewConnections)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(6)
    ->UseRealTime()
    ->ReportAggregatesOnly();

// Console output as usual, and the medians kept for the ratios.
class MedianReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& r : runs)
      if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median")
        seconds[r.run_name.function_name] = r.GetAdjustedRealTime() / 1000.0;  // ms -> s
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> seconds;  // per iteration
};

// The child process of the memory figure: uploads one photo and prints its
// peak resident memory in kB.
int memoryChild(const std::string& path) {
  vn::RunLoop loop;
  CommandUploader uploader(loop);
  if (!uploader.signIn("demo", "demo")) return 1;
  Photo photo{path, {}};
  photo.bytes.resize(fs::file_size(path));
  std::ifstream(path, std::ios::binary)
      .read(photo.bytes.data(), std::streamsize(photo.bytes.size()));
  photo.crc = libdeflate_crc32(0, photo.bytes.data(), photo.bytes.size()) & 0x7FFFFFFFu;
  auto item = photo.item();
  std::string().swap(photo.bytes);  // only the upload's own copies count
  if (uploader.upload(std::move(item)).code != 0) return 1;
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("VmHWM:"))
      std::printf("%ld\n", std::strtol(line.c_str() + 6, nullptr, 10));
  return 0;
}

// Peak memory in MB of a child uploading `photo`; none when it failed.
std::optional<double> peakOfUpload(const Photo& photo) {
  std::string out;
  if (vn::bench::runProgram(
          {.args = {"/proc/self/exe", "--memory-child", photo.path.string()}, .output = &out}) != 0)
    return std::nullopt;
  return std::strtod(out.c_str(), nullptr) / 1024.0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--memory-child") return memoryChild(argv[2]);

  std::vector<char*> args(argv, argv + argc);
  std::string interleave = "--benchmark_enable_random_interleaving=true";
  args.insert(args.begin() + 1, interleave.data());
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());

  Fixture f;
  char pattern[] = "/tmp/vistuno-upload-bench-XXXXXX";
  f.dir = mkdtemp(pattern);
  f.service.emplace(f.dir / "data");
  if (!f.uploader.signIn("demo", "demo")) {
    std::fprintf(stderr, "cannot sign in to the service\n");
    return 1;
  }

  fs::create_directories(f.dir / "photos");
  f.large = makePhoto(f.dir / "photos" / "IMG_LARGE.JPG", kLargePhoto, 1);
  for (int i = 0; i < kSmallPhotos; ++i)
    f.small.push_back(
        makePhoto(f.dir / "photos" / ("IMG_" + std::to_string(i) + ".JPG"), kSmallPhoto, 100 + i));
  gFixture = &f;

  MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  Photo memoryPhoto = makePhoto(f.dir / "photos" / "IMG_MEMORY.JPG", kMemoryPhoto, 7);
  memoryPhoto.renew(++f.serial);
  Photo tinyPhoto = makePhoto(f.dir / "photos" / "IMG_TINY.JPG", 100, 8);
  tinyPhoto.renew(++f.serial);
  const auto peak = peakOfUpload(memoryPhoto);
  const auto baseline = peakOfUpload(tinyPhoto);

  auto& s = reporter.seconds;
  std::printf("\nRatios (medians; goals in brackets)\n");
  if (s.count("BM_LargePhoto_Command") && s.count("BM_LargePhoto_Curl")) {
    const double command = kLargePhoto / s["BM_LargePhoto_Command"] / 1e6;
    const double curl = kLargePhoto / s["BM_LargePhoto_Curl"] / 1e6;
    std::printf(
        "  10 MB photo, command rate / curl -F rate:      %.2f  [>= 0.90]  (%.0f vs %.0f MB/s)\n",
        command / curl, command, curl);
  }
  if (s.count("BM_SmallPhotos_Command") && s.count("BM_SmallPhotos_CurlKeptAlive") &&
      s.count("BM_SmallPhotos_CurlNewConnections")) {
    const double kept = s["BM_SmallPhotos_CurlKeptAlive"];
    const double fresh = s["BM_SmallPhotos_CurlNewConnections"];
    const double faster = std::min(kept, fresh);
    std::printf(
        "  100 x 300 KB, command time / faster curl:      %.2f  [<= 1.30]  (%.3f s vs %.3f s)\n",
        s["BM_SmallPhotos_Command"] / faster, s["BM_SmallPhotos_Command"], faster);
    std::printf(
        "  curl kept alive / curl new connections:        %.2f  [<= 1.00]  (%.3f s vs %.3f s)\n",
        kept / fresh, kept, fresh);
  }
  if (peak && baseline) {
    const double fileMB = kMemoryPhoto / 1048576.0;
    std::printf(
        "  50 MB upload, peak memory / (2.5 x file + 40 MB): %.2f  [< 1.00]  (%.0f MB; %.0f MB for "
        "100 bytes)\n",
        *peak / (2.5 * fileMB + 40), *peak, *baseline);
  } else {
    std::printf("  50 MB upload: the measuring process failed\n");
  }

  f.service.reset();
  fs::remove_all(f.dir);
  return 0;
}
