// Photo conversion for an export, side by side with vipsthumbnail in one run.
//
// Reproduce (from the repository root; scripts/setup installs vipsthumbnail):
//   cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DVN_BENCH=ON -DVN_TESTS=OFF
//   cmake --build build/bench --target convert_bench -j2
//   build/bench/bench/convert/convert_bench --runs 5
//
// The first run makes 20 camera-like 6000 x 4000 JPEGs into
// <build>/bench-cache/convert (about a minute); later runs reuse them.
//
// What it measures, on one core (the process and its children pinned to CPU 0,
// libvips told to use one thread):
//   time     10 photos converted to at most 1280 and to 640 pixels, in this
//            process by convertToJpeg, and by one `vipsthumbnail -s NxN`
//            process for the same batch (quality 90 for both); median of the
//            runs, ours / vipsthumbnail's. Goal: <= 0.9.
//   quality  PSNR of each output against the full-size decode resampled to the
//            same size with Lanczos-3 (libvips vips_resize, no box pre-shrink),
//            mean over the photos, ours - vipsthumbnail's. Goal: >= -0.5 dB.
//   memory   the peak resident size of a fresh process converting one photo
//            (this program with --one, and vipsthumbnail), the largest over
//            the photos; the whole process, libraries included. Goal: < 64 MB.
// And the whole selection: 20 photos to 1280 pixels through ConversionPool
// with 2 workers on 2 cores against 1 worker on 1 core. Goal: <= 0.6. On a
// shared machine other work can take the second core; the line under it says
// how much two spinning threads were slowed against one while it ran, and
// --pool-only measures this part alone (half a minute) for a quiet moment.

#include <sched.h>
#include <sys/resource.h>
#include <vips/vips.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "CameraPhotos.h"
#include "ConversionPool.h"
#include "ConvertToJpeg.h"
#include "ImageFixtures.h"
#include "Program.h"
#include "Timing.h"

namespace {

namespace fs = std::filesystem;
using vn::bench::median;
using vn::bench::runProgram;
using vn::bench::secondsOf;
using vn::convert::ConversionJob;
using vn::convert::ConversionPool;
using vn::convert::ConvertOptions;
using vn::convert::RgbImage;

constexpr int kBatch = 10;
constexpr int kSelection = 20;
constexpr int kQuality = 90;

void useCpus(int count) {
  cpu_set_t set;
  CPU_ZERO(&set);
  for (int cpu = 0; cpu < count; ++cpu) CPU_SET(cpu, &set);
  if (sched_setaffinity(0, sizeof set, &set) != 0) std::perror("sched_setaffinity");
}

// Runs a program to its end with libvips limited to one thread; true when it
// ended with status 0.
bool runOnOneThread(const std::vector<std::string>& args, rusage* usage = nullptr) {
  const bool ok =
      runProgram({.args = args, .environment = {"VIPS_CONCURRENCY=1"}, .usage = usage}) == 0;
  if (!ok) std::fprintf(stderr, "%s failed\n", args[0].c_str());
  return ok;
}

// The wall time of a program run to its end.
double secondsOfRun(const std::vector<std::string>& args) {
  return secondsOf([&] { runOnOneThread(args); });
}

// The peak resident size of a program, in MB. A process started from this
// one would inherit its high-water mark (Linux keeps the largest of the old
// and new address spaces across exec), so a fresh copy of this program in
// --peak-to mode starts it and reports.
double peakMegabytes(const std::vector<std::string>& args, const fs::path& work) {
  const fs::path report = work / "peak.txt";
  std::vector<std::string> launcher = {"/proc/self/exe", "--peak-to", report.string()};
  launcher.insert(launcher.end(), args.begin(), args.end());
  runOnOneThread(launcher);
  double kilobytes = 0;
  if (FILE* f = std::fopen(report.c_str(), "r")) {
    if (std::fscanf(f, "%lf", &kilobytes) != 1) kilobytes = 0;
    std::fclose(f);
  }
  return kilobytes / 1024;
}

// --peak-to FILE PROGRAM ARGS...: runs the program, writes its peak resident
// size in kilobytes to FILE, and ends with its status.
int reportPeak(const char* file, char** args) {
  std::vector<std::string> command;
  for (char** a = args; *a; ++a) command.emplace_back(*a);
  rusage usage{};
  const bool ok = runOnOneThread(command, &usage);
  if (FILE* f = std::fopen(file, "w")) {
    std::fprintf(f, "%ld\n", usage.ru_maxrss);
    std::fclose(f);
  }
  return ok ? 0 : 1;
}

std::vector<std::string> vipsthumbnail(int edge, const fs::path& outDir,
                                       const std::vector<fs::path>& photos) {
  std::vector<std::string> args = {
      "vipsthumbnail", "-s", std::to_string(edge) + "x" + std::to_string(edge), "-o",
      (outDir / ("%s.jpg[Q=" + std::to_string(kQuality) + "]")).string()};
  for (const auto& photo : photos) args.push_back(photo.string());
  return args;
}

RgbImage fromVips(VipsImage* image) {
  size_t size = 0;
  void* pixels = vips_image_write_to_memory(image, &size);
  RgbImage out(vips_image_get_width(image), vips_image_get_height(image));
  if (pixels && size == out.pixels.size()) std::memcpy(out.pixels.data(), pixels, size);
  g_free(pixels);
  return out;
}

// The full-size decode of `photo` resampled to width x height with Lanczos-3.
RgbImage reference(const fs::path& photo, int width, int height) {
  VipsImage* full = vips_image_new_from_file(photo.c_str(), nullptr);
  VipsImage* resized = nullptr;
  RgbImage out;
  if (full && vips_resize(full, &resized, static_cast<double>(width) / vips_image_get_width(full),
                          "vscale", static_cast<double>(height) / vips_image_get_height(full),
                          "kernel", VIPS_KERNEL_LANCZOS3, "gap", 0.0, nullptr) == 0) {
    out = fromVips(resized);
    g_object_unref(resized);
  }
  if (full) g_object_unref(full);
  return out;
}

// PSNR over the area both pictures cover (their sizes may differ by a pixel).
double psnr(const RgbImage& a, const RgbImage& b) {
  const int w = std::min(a.width, b.width), h = std::min(a.height, b.height);
  double sum = 0;
  for (int y = 0; y < h; ++y) {
    const std::uint8_t* p = a.row(y);
    const std::uint8_t* q = b.row(y);
    for (int i = 0; i < w * 3; ++i) sum += (p[i] - q[i]) * (p[i] - q[i]);
  }
  const double mse = sum / (3.0 * w * h);
  return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

struct EdgeFigures {
  int edge = 0;
  double ours = 0, theirs = 0;            // seconds for the batch, medians
  double oursPsnr = 0, theirsPsnr = 0;    // dB, means over the photos
  double oursPeak = 0, theirsPeak = 0;    // MB, largest over the photos
  double oursBytes = 0, theirsBytes = 0;  // mean output size
};

EdgeFigures measureEdge(int edge, const std::vector<fs::path>& photos, const fs::path& work,
                        int runs) {
  EdgeFigures f;
  f.edge = edge;
  const fs::path oursDir = work / ("ours-" + std::to_string(edge));
  const fs::path theirsDir = work / ("vipsthumbnail-" + std::to_string(edge));
  fs::create_directories(oursDir);
  fs::create_directories(theirsDir);
  auto oursPath = [&](const fs::path& photo) { return oursDir / (photo.stem().string() + ".jpg"); };
  auto theirsPath = [&](const fs::path& photo) {
    return theirsDir / (photo.stem().string() + ".jpg");
  };

  std::vector<double> ours, theirs;
  for (int round = 0; round < runs; ++round) {
    auto measureOurs = [&] {
      ours.push_back(secondsOf([&] {
        for (const auto& photo : photos) {
          const auto result = vn::convert::convertToJpeg(photo, oursPath(photo),
                                                         ConvertOptions{edge, edge, kQuality});
          if (!result.ok()) std::fprintf(stderr, "%s: %s\n", photo.c_str(), result.error.c_str());
        }
      }));
    };
    auto measureTheirs = [&] {
      theirs.push_back(secondsOfRun(vipsthumbnail(edge, theirsDir, photos)));
    };
    if (round % 2) {  // alternate who goes first, so neither always gets a warm start
      measureTheirs();
      measureOurs();
    } else {
      measureOurs();
      measureTheirs();
    }
  }
  f.ours = median(ours);
  f.theirs = median(theirs);

  for (const auto& photo : photos) {
    const RgbImage mine = vn::test::decodeJpegFile(oursPath(photo));
    const RgbImage other = vn::test::decodeJpegFile(theirsPath(photo));
    f.oursPsnr += psnr(mine, reference(photo, mine.width, mine.height)) / photos.size();
    f.theirsPsnr += psnr(other, reference(photo, other.width, other.height)) / photos.size();
    f.oursBytes += static_cast<double>(fs::file_size(oursPath(photo))) / photos.size();
    f.theirsBytes += static_cast<double>(fs::file_size(theirsPath(photo))) / photos.size();

    const double one = peakMegabytes({"/proc/self/exe", "--one", photo.string(),
                                      (work / "one.jpg").string(), std::to_string(edge)},
                                     work);
    const double single = peakMegabytes(vipsthumbnail(edge, work, {photo}), work);
    f.oursPeak = std::max(f.oursPeak, one);
    f.theirsPeak = std::max(f.theirsPeak, single);
  }
  return f;
}

// The whole selection through the pool: `workers` workers on as many cores.
double poolSeconds(int workers, const std::vector<fs::path>& photos, const fs::path& work) {
  useCpus(workers);
  const fs::path staging = work / "staging", out = work / "pool-out";
  fs::create_directories(staging);
  fs::create_directories(out);
  const double seconds = secondsOf([&] {
    ConversionPool pool(staging, static_cast<unsigned>(workers));
    std::vector<ConversionJob> jobs;
    for (const auto& photo : photos) jobs.push_back({photo, ConvertOptions{1280, 1280, kQuality}});
    pool.start(jobs);
    for (std::size_t i = 0; i < photos.size(); ++i) {
      const auto result = pool.take(i, out / (std::to_string(i) + ".jpg"));
      if (!result.ok()) std::fprintf(stderr, "%s: %s\n", photos[i].c_str(), result.error.c_str());
    }
  });
  useCpus(1);
  return seconds;
}

// How much two busy threads on two cores are slowed against one: about 1.0
// when two cores are free, 2.0 when other work leaves the equivalent of one.
// The pool's ratio means little unless this is near 1.
double sharedCoreFactor() {
  auto spin = [](int threads) {
    useCpus(2);
    const double seconds = secondsOf([threads] {
      std::vector<std::thread> spinners;
      for (int t = 0; t < threads; ++t)
        spinners.emplace_back([] {
          volatile double x = 0;
          for (long i = 0; i < 200'000'000; ++i) x = x + 1e-9;
        });
      for (auto& spinner : spinners) spinner.join();
    });
    useCpus(1);
    return seconds;
  };
  return spin(2) / spin(1);
}

void printEdge(const EdgeFigures& f) {
  std::printf("  time to %4d px        %5.2f     <= 0.90     %6.2f s     %6.2f s\n", f.edge,
              f.ours / f.theirs, f.ours, f.theirs);
  std::printf("    per photo                                 %6.3f s     %6.3f s\n",
              f.ours / kBatch, f.theirs / kBatch);
  std::printf("  PSNR at %4d px        %+5.2f dB  >= -0.5 dB  %6.2f dB    %6.2f dB\n", f.edge,
              f.oursPsnr - f.theirsPsnr, f.oursPsnr, f.theirsPsnr);
  std::printf("  peak memory, %4d px   %5.2f     < 64 MB     %6.1f MB    %6.1f MB\n", f.edge,
              f.oursPeak / f.theirsPeak, f.oursPeak, f.theirsPeak);
  std::printf("  mean file, %4d px     %5.2f                 %6.0f KB    %6.0f KB\n", f.edge,
              f.oursBytes / f.theirsBytes, f.oursBytes / 1024, f.theirsBytes / 1024);
}

int convertOne(const char* source, const char* dest, const char* edge) {
  const int size = std::atoi(edge);
  const auto result =
      vn::convert::convertToJpeg(source, dest, ConvertOptions{size, size, kQuality});
  if (!result.ok()) std::fprintf(stderr, "%s: %s\n", source, result.error.c_str());
  return result.ok() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 5;
  bool poolOnly = false;
  fs::path cache = vn::bench::defaultPhotoCache();
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--one" && i + 3 < argc) return convertOne(argv[i + 1], argv[i + 2], argv[i + 3]);
    if (arg == "--peak-to" && i + 2 < argc) return reportPeak(argv[i + 1], argv + i + 2);
    if (arg == "--runs" && i + 1 < argc) {
      runs = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--cache" && i + 1 < argc) {
      cache = argv[++i];
    } else if (arg == "--pool-only") {
      poolOnly = true;
    } else {
      std::fprintf(stderr, "usage: %s [--runs N] [--cache DIR] [--pool-only]\n", argv[0]);
      return 64;
    }
  }
  if (vips_init(argv[0]) != 0) return 1;
  const std::vector<fs::path> selection = vn::bench::cameraPhotos(cache, kSelection);
  const std::vector<fs::path> batch(selection.begin(), selection.begin() + kBatch);
  const fs::path work = fs::path(VN_BENCH_TMP) / "convert_bench";
  fs::remove_all(work);
  fs::create_directories(work);

  useCpus(1);
  if (!poolOnly) {
    const EdgeFigures large = measureEdge(1280, batch, work, runs);
    const EdgeFigures small = measureEdge(640, batch, work, runs);
    std::printf("\nConversion of %d photos of %d x %d on one core, median of %d runs\n", kBatch,
                vn::bench::kPhotoWidth, vn::bench::kPhotoHeight, runs);
    std::printf("                         ratio     goal        ours          vipsthumbnail\n");
    printEdge(large);
    printEdge(small);
    std::fflush(stdout);
  }
  std::vector<double> one, two, shared;
  for (int round = 0; round < runs; ++round) {
    shared.push_back(sharedCoreFactor());
    one.push_back(poolSeconds(1, selection, work));
    two.push_back(poolSeconds(2, selection, work));
  }
  fs::remove_all(work);

  std::printf("\nWhole selection: %d photos to 1280 px through ConversionPool, median of %d runs\n",
              kSelection, runs);
  std::printf("                         ratio     goal        2 cores       1 core\n");
  std::printf("  time                   %5.2f     <= 0.60     %6.2f s     %6.2f s\n",
              median(two) / median(one), median(two), median(one));
  std::printf("  two spinning threads took %.2f x the time of one (1.00: two free cores)\n",
              median(shared));
  if (std::thread::hardware_concurrency() < 2) std::printf("  (this machine has one core)\n");
  return 0;
}
