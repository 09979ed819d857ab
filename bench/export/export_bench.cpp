// The whole export, end to end: 20 camera photos converted to 1280 pixels and
// uploaded into an album of the stand-in service on loopback.
//
// Reproduce (from the repository root; the photos are convert_bench's, made
// into <build>/bench-cache/convert on the first run of either):
//   cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DVN_BENCH=ON -DVN_TESTS=OFF
//   cmake --build build/bench --target export_bench -j2
//   build/bench/bench/export/export_bench --runs 5
//
// Each run measures three things, each against a fresh service (so every
// photo is new to it), in an order that turns from run to run:
//   whole   the wall time of one process
//             vistuno-export --yes --size 1280 --service URL --user demo
//                            --password-stdin --album NAME PHOTO...
//           with "demo" on its standard input, from its start to its exit.
//   split   the same work done in this process, phase by phase, with the code
//           the export runs: the conversion through ConversionPool (one
//           worker per core, taken in order as the host takes them), the
//           160-pixel thumbnail of each converted photo, the checksum
//           (CMediaItem::ComputeCRC2), the sign-in with the album list, then
//           for each photo the upload command, its time cut in two where its
//           find-image sub-command answers: find-image, then the post.
//   curl    one curl process making the same 20 "findImage" calls and 20
//           upload posts of the converted files with --next over one
//           kept-alive connection.
// It prints the medians, ratios first. There is no goal: the figures show
// where an export's time goes. In the export itself the phases overlap a
// little (the pool converts ahead while the host makes thumbnails and
// checksums), so "the rest" (start-up, loading the bundle, the progress
// lines; whole minus the phases) can come out small or even negative.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "BenchService.h"
#include "CFindFileCommand.h"
#include "CMediaItem.h"
#include "CSCSoapCommand.h"
#include "CUploadFileCommand.h"
#include "CameraPhotos.h"
#include "CommandUploader.h"
#include "ConversionPool.h"
#include "ConvertToJpeg.h"
#include "CurlRequests.h"
#include "Program.h"
#include "Timing.h"
#include "runloop/RunLoop.h"

namespace {

namespace fs = std::filesystem;
using vn::bench::median;
using vn::bench::secondsOf;

constexpr int kPhotos = 20;
constexpr int kEdge = 1280;
constexpr int kThumbnailEdge = 160;  // the host's thumbnails for the plug-in

// Where the time of one run went, in seconds.
struct Figures {
  double whole = 0;
  double conversion = 0, thumbnails = 0, checksum = 0, signIn = 0, find = 0, post = 0;
  double curl = 0;
  double megabytes = 0;  // the converted photos, as uploaded
};

[[noreturn]] void fail(const std::string& why) {
  std::fprintf(stderr, "export_bench: %s\n", why.c_str());
  std::exit(1);
}

double loadAverage() {
  double load = 0;
  return ::getloadavg(&load, 1) == 1 ? load : -1;
}

// One vistuno-export run over `photos`, timed from its start to its exit.
double measureWhole(const fs::path& work, const std::vector<fs::path>& photos, int round) {
  const fs::path home = work / "export-home";
  fs::remove_all(home);
  vn::bench::BenchService service(work / "export-service");
  vn::bench::ProgramRun run;
  run.args = {VN_EXPORT_PATH, "--yes", "--size", std::to_string(kEdge), "--service", service.url()};
  run.args.insert(run.args.end(), {"--user", "demo", "--password-stdin", "--album",
                                   "Bench " + std::to_string(round)});
  // Temporary, cache, settings and credential folders inside the work folder:
  // the run neither uses nor changes the user's own (remembered credentials).
  for (const char* name : {"TMPDIR", "XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"}) {
    fs::create_directories(home / name);
    run.environment.push_back(std::string(name) + "=" + (home / name).string());
  }
  run.input = "demo\n";
  for (const auto& photo : photos) run.args.push_back(photo.string());
  std::string output;
  run.output = &output;
  int status = -1;
  const double seconds = secondsOf([&] { status = vn::bench::runProgram(run); });
  if (status != 0)
    fail("vistuno-export ended with " + std::to_string(status) + " after:\n" + output);
  fs::remove_all(home);
  return seconds;
}

// The export's phases one after the other in this process, into `figures`;
// the items of the converted photos, which stay in work/converted for curl.
std::vector<std::shared_ptr<CMediaItem>> measureSplit(const fs::path& work,
                                                      const std::vector<fs::path>& photos,
                                                      int round, Figures& figures) {
  const fs::path converted = work / "converted", staging = work / "staging",
                 thumbnails = work / "thumbnails";
  for (const auto& folder : {converted, staging, thumbnails}) {
    fs::remove_all(folder);
    fs::create_directories(folder);
  }
  std::vector<fs::path> files;
  for (const auto& photo : photos) files.push_back(converted / photo.filename());

  figures.conversion = secondsOf([&] {
    vn::convert::ConversionPool pool(staging);
    std::vector<vn::convert::ConversionJob> jobs;
    for (const auto& photo : photos) jobs.push_back({photo, {kEdge, kEdge}});
    pool.start(std::move(jobs));
    for (std::size_t i = 0; i < files.size(); ++i)
      if (const auto result = pool.take(i, files[i]); !result.ok())
        fail(photos[i].string() + ": " + result.error);
  });

  figures.thumbnails = secondsOf([&] {
    vn::convert::ConvertOptions options{kThumbnailEdge, kThumbnailEdge};
    options.stripLocation = true;
    for (const auto& file : files)
      vn::convert::convertToJpeg(file, thumbnails / file.filename(), options);
  });

  std::vector<std::uint32_t> crcs;
  figures.checksum = secondsOf([&] {
    for (const auto& file : files) crcs.push_back(CMediaItem::ComputeCRC2(file.c_str()));
  });

  const std::string album = "Bench " + std::to_string(round);
  std::vector<std::shared_ptr<CMediaItem>> items;
  figures.megabytes = 0;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const auto size = fs::file_size(files[i]);
    items.push_back(vn::bench::mediaItemFor(files[i], album, crcs[i], size));
    figures.megabytes += static_cast<double>(size) / 1e6;
  }

  vn::bench::BenchService service(work / "split-service");
  vn::bench::CommandUploader uploader(vn::RunLoop::current());
  bool signedIn = false;
  figures.signIn = secondsOf([&] { signedIn = uploader.signIn("demo", "demo"); });
  if (!signedIn) fail("the sign-in failed");
  figures.find = figures.post = 0;
  for (const auto& item : items) {
    const auto upload = uploader.upload(item);
    if (upload.code != 0)
      fail("the upload of " + item->clientFilename().value_or("") + " ended with " +
           std::to_string(upload.code));
    figures.find += upload.findSeconds;
    figures.post += upload.postSeconds;
  }
  return items;
}

// One curl process posting the converted photos as the upload command does.
double measureCurl(const fs::path& work, const std::vector<std::shared_ptr<CMediaItem>>& items) {
  vn::bench::BenchService service(work / "curl-service");
  const fs::path folder = work / "curl";
  fs::remove_all(folder);
  fs::create_directories(folder);
  vn::bench::CurlRequests curl(folder);
  for (const auto& item : items) {
    curl.addSoapCall(
        CSCSoapCommand::requestFor(CFindFileCommand::requestMessage(service.token(), *item, 0)));
    curl.addUpload(CUploadFileCommand::uploadEndpointURL(), service.token(), *item);
  }
  bool ok = false;
  const double seconds = secondsOf([&] { ok = curl.run(); });
  if (!ok) fail("curl failed");
  return seconds;
}

// The median of one figure over the runs.
template <typename Field>
double medianOf(const std::vector<Figures>& runs, Field field) {
  std::vector<double> values;
  for (const auto& run : runs) values.push_back(run.*field);
  return median(values);
}

void printRow(const char* label, double seconds, double whole) {
  std::printf("    %-56s %6.3f s  %4.0f %%\n", label, seconds, 100 * seconds / whole);
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 5;
  fs::path cache = vn::bench::defaultPhotoCache();
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--runs" && i + 1 < argc) {
      runs = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--cache" && i + 1 < argc) {
      cache = argv[++i];
    } else {
      std::fprintf(stderr, "usage: %s [--runs N] [--cache DIR]\n", argv[0]);
      return 64;
    }
  }
  const std::vector<fs::path> photos = vn::bench::cameraPhotos(cache, kPhotos);
  const fs::path work = fs::path(VN_BENCH_TMP) / "export_bench";
  fs::remove_all(work);
  fs::create_directories(work);
  const double loadBefore = loadAverage();

  std::vector<Figures> figures(static_cast<std::size_t>(runs));
  for (int round = 0; round < runs; ++round) {
    Figures& f = figures[static_cast<std::size_t>(round)];
    // The whole run goes first, in the middle or last in turn; curl needs the
    // split's converted photos, so it follows the split.
    const int wholeAt = round % 3;
    if (wholeAt == 0) f.whole = measureWhole(work, photos, round);
    const auto items = measureSplit(work, photos, round, f);
    if (wholeAt == 1) f.whole = measureWhole(work, photos, round);
    f.curl = measureCurl(work, items);
    if (wholeAt == 2) f.whole = measureWhole(work, photos, round);
    std::fprintf(stderr, "run %d of %d: whole %.2f s\n", round + 1, runs, f.whole);
  }
  fs::remove_all(work);

  const double whole = medianOf(figures, &Figures::whole);
  const double conversion = medianOf(figures, &Figures::conversion);
  const double thumbnails = medianOf(figures, &Figures::thumbnails);
  const double checksum = medianOf(figures, &Figures::checksum);
  const double signIn = medianOf(figures, &Figures::signIn);
  const double find = medianOf(figures, &Figures::find);
  const double post = medianOf(figures, &Figures::post);
  const double curl = medianOf(figures, &Figures::curl);
  const double megabytes = medianOf(figures, &Figures::megabytes);
  const double phases = conversion + thumbnails + checksum + signIn + find + post;

  std::printf(
      "\nEnd to end: %d photos of %d x %d to %d px into the stand-in service on loopback,\n"
      "median of %d runs; %u cores, load average %.2f before and %.2f after\n",
      kPhotos, vn::bench::kPhotoWidth, vn::bench::kPhotoHeight, kEdge, runs,
      std::thread::hardware_concurrency(), loadBefore, loadAverage());
  std::printf("\n  ratios\n");
  std::printf("    find-image + upload / curl, the same 40 requests   %5.2f   (%.3f s vs %.3f s)\n",
              (find + post) / curl, find + post, curl);
  std::printf("    conversion / whole export                          %5.2f\n", conversion / whole);
  std::printf("\n  whole export: vistuno-export --yes --size %d ...     %6.3f s   100 %%\n", kEdge,
              whole);
  char label[128];
  std::snprintf(label, sizeof label, "conversion: ConversionPool, %u workers",
                std::thread::hardware_concurrency());
  printRow(label, conversion, whole);
  printRow("thumbnails: 160 px from each converted photo", thumbnails, whole);
  printRow("checksum: ComputeCRC2 of each converted photo", checksum, whole);
  printRow("sign-in and album list", signIn, whole);
  std::snprintf(label, sizeof label, "find-image: %d calls", kPhotos);
  printRow(label, find, whole);
  std::snprintf(label, sizeof label, "upload: %d posts, %.1f MB in all", kPhotos, megabytes);
  printRow(label, post, whole);
  printRow("the rest: start-up, bundle, progress (whole - phases)", whole - phases, whole);
  std::printf("  curl: %d findImage calls and %d posts, one process, kept alive  %6.3f s\n",
              kPhotos, kPhotos, curl);
  return 0;
}
