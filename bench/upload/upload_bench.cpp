// The plug-in's upload next to the curl tool, on the stand-in service over
// loopback, side by side in one run.
//
// Reproduce (release build, from the repository root):
//   cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DVN_BENCH=ON -DVN_TESTS=OFF
//   cmake --build build/release --target upload_bench -j2
//   build/release/bench/upload/upload_bench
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
#include <fcntl.h>
#include <fmt/format.h>
#include <libdeflate.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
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

#include "Accounts.h"
#include "CAuthenticateCommand.h"
#include "CFindFileCommand.h"
#include "CSoapClient.h"
#include "CUploadFileCommand.h"
#include "VistunoService.h"
#include "runloop/RunLoop.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::size_t kLargePhoto = 10 * 1000 * 1000;
constexpr std::size_t kSmallPhoto = 300 * 1000;
constexpr int kSmallPhotos = 100;
constexpr std::size_t kMemoryPhoto = 50 * 1000 * 1000;
constexpr const char* kAlbum = "Bench";
constexpr const char* kDate = "2024-05-06 07:08:09";

// One photo file; renew() makes it a photo the service has not seen.
struct Photo {
  std::string name;
  fs::path path;
  std::string bytes;
  std::uint32_t crc = 0;

  void renew(std::uint64_t serial) {
    std::memcpy(bytes.data(), &serial, sizeof serial);
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    crc = libdeflate_crc32(0, bytes.data(), bytes.size()) & 0x7FFFFFFFu;
  }

  std::shared_ptr<CMediaItem> item() const {
    auto item = CMediaItem::create();
    item->setCaption(name);
    item->setClientFilename(name);
    item->setOriginalFilename(path.string());
    item->setFoldername(std::string(kAlbum));
    item->setOriginalSize(bytes.size());
    item->setCrc(crc);
    item->setDateString(std::string(kDate));
    return item;
  }
};

Photo makePhoto(const fs::path& folder, const std::string& name, std::size_t size,
                std::uint64_t seed) {
  Photo photo{name, folder / name, std::string(size, '\0')};
  std::mt19937_64 random(seed);
  for (std::size_t i = 0; i + 8 <= size; i += 8) {
    const std::uint64_t v = random();
    std::memcpy(photo.bytes.data() + i, &v, 8);
  }
  return photo;
}

// Remembers how the last upload ended.
class Outcome : public MSCCommandNotifiee {
 public:
  std::optional<std::int32_t> code;
  void OnCommandReturn(CSCCommand& command) override {
    if (command.commandId() == kCommandUploadFile ||
        (command.commandId() == kCommandFindFile && command.errorCode() < 0))
      code = command.errorCode();
  }
};

// Uploads `photo` through the client as the exporter does; the result code.
std::int32_t uploadWithCommand(vn::RunLoop& loop, CSoapClient& client, Outcome& outcome,
                               const Photo& photo) {
  outcome.code.reset();
  client.uploadFile(photo.item(), 0, {}, &outcome);
  if (!loop.runUntil([&] { return outcome.code.has_value(); }, 120s)) return -1;
  if (*outcome.code != 0) client.cancelAllCommand();
  return *outcome.code;
}

// Runs a program with `args`; its exit status, standard output in *out.
int run(const std::vector<std::string>& args, std::string* out) {
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeFds[1]);
  if (rc != 0) {
    ::close(pipeFds[0]);
    return -1;
  }
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0)
    if (out) out->append(buffer, static_cast<std::size_t>(n));
  ::close(pipeFds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A curl config file: one block per request, separated by "next".
class CurlConfig {
 public:
  void option(const std::string& name, const std::string& value) {
    mText += name + " = \"";
    for (char c : value) {
      if (c == '"' || c == '\\') mText += '\\';
      mText += c;
    }
    mText += "\"\n";
  }
  void flag(const std::string& name) { mText += name + "\n"; }
  void next() { mText += "next\n"; }
  const std::string& text() const { return mText; }

 private:
  std::string mText;
};

struct Fixture {
  fs::path dir;
  std::unique_ptr<vn::service::VistunoService> service;
  std::string hostAndPort;
  std::string token;
  Photo large;
  std::vector<Photo> small;
  std::uint64_t serial = 0;
  vn::RunLoop loop;
  CSoapClient client;
  Outcome outcome;

  std::string soapURL() const {
    return "http://" + hostAndPort + "/vistuno-mobile/latest/ws/ws.vistuno-mobile.php?wsdl";
  }
  std::string uploadURL() const {
    return "http://" + hostAndPort + "/vistuno-mobile/latest/ws/fh.upload.php";
  }

  // The upload form of `photo`, as curl options.
  void addForm(CurlConfig& config, const Photo& photo) const {
    const std::pair<const char*, std::string> fields[] = {
        {"Token", token},
        {"ClientPath", photo.path.parent_path().string()},
        {"Machine", "Mac"},
        {"Caption", photo.name.substr(0, photo.name.find('.'))},
        {"ClientFileName", photo.name},
        {"FolderName", kAlbum},
        {"ForceFolderName", "1"},
        {"CRC", std::to_string(photo.crc)},
        {"Size", std::to_string(static_cast<std::int32_t>(photo.bytes.size()))},
        {"Date", kDate}};
    for (const auto& [name, value] : fields)
      config.option("form-string", std::string(name) + "=" + value);
    config.option("form", fmt::format("File=@{};filename={}", photo.path.string(), photo.name));
    config.option("header", "Expect:");
  }

  // Runs curl on `config`; true when every request was answered with 200.
  bool runCurl(const CurlConfig& config, int requests) const {
    const fs::path file = dir / "curl.config";
    std::ofstream(file) << config.text();
    std::string out;
    if (run({VN_CURL_PATH, "--config", file.string()}, &out) != 0) return false;
    int ok = 0;
    for (std::size_t at = out.find("200"); at != std::string::npos; at = out.find("200", at + 3))
      ++ok;
    return ok == requests;
  }
};

Fixture* gFixture = nullptr;

void BM_LargePhoto_Command(benchmark::State& state) {
  Fixture& f = *gFixture;
  for (auto _ : state) {
    state.PauseTiming();
    f.large.renew(++f.serial);
    state.ResumeTiming();
    if (const auto code = uploadWithCommand(f.loop, f.client, f.outcome, f.large); code != 0) {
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
    CurlConfig config;
    config.flag("silent");
    config.option("url", f.uploadURL());
    f.addForm(config, f.large);
    config.option("output", "/dev/null");
    config.option("write-out", "%{http_code}\\n");
    state.ResumeTiming();
    if (!f.runCurl(config, 1)) {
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
      if (const auto code = uploadWithCommand(f.loop, f.client, f.outcome, photo); code != 0) {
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
    CurlConfig config;
    int index = 0;
    for (auto& photo : f.small) {
      photo.renew(++f.serial);
      const fs::path envelope = f.dir / fmt::format("find{}.xml", index++);
      std::ofstream(envelope, std::ios::binary)
          << CFindFileCommand::requestMessage(f.token, *photo.item(), 0).externalize();
      if (index > 1) config.next();
      config.flag("silent");
      config.option("url", f.soapURL());
      config.option("header", "Content-Type: text/xml; charset=UTF-8");
      config.option("header",
                    "SOAPAction:  http://schemas.xmlsoap.org/soap/envelope/"
                    "#VistunoMobileSOAPServices#findImage");
      config.option("data-binary", fmt::format("@{}", envelope.string()));
      if (!keepAlive) config.option("header", "Connection: close");
      config.option("output", "/dev/null");
      config.option("write-out", "%{http_code}\\n");
      config.next();
      config.flag("silent");
      config.option("url", f.uploadURL());
      f.addForm(config, photo);
      if (!keepAlive) config.option("header", "Connection: close");
      config.option("output", "/dev/null");
      config.option("write-out", "%{http_code}\\n");
    }
    state.ResumeTiming();
    if (!f.runCurl(config, 2 * kSmallPhotos)) {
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
int memoryChild(const std::string& path, const std::string& token) {
  vn::RunLoop loop;
  CSoapClient client;
  Outcome outcome;
  client.setParam("demo", "demo", &outcome);
  CAuthenticateCommand::instance(&client, &outcome, false)->setToken(token);
  Photo photo{fs::path(path).filename().string(), path, {}};
  photo.bytes.resize(fs::file_size(path));
  std::ifstream(path, std::ios::binary)
      .read(photo.bytes.data(), std::streamsize(photo.bytes.size()));
  photo.crc = libdeflate_crc32(0, photo.bytes.data(), photo.bytes.size()) & 0x7FFFFFFFu;
  const std::size_t size = photo.bytes.size();
  std::string().swap(photo.bytes);  // only the upload's own copies count
  auto item = photo.item();
  item->setOriginalSize(size);
  outcome.code.reset();
  client.uploadFile(item, 0, {}, &outcome);
  if (!loop.runUntil([&] { return outcome.code.has_value(); }, 120s) || *outcome.code != 0)
    return 1;
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("VmHWM:"))
      std::printf("%ld\n", std::strtol(line.c_str() + 6, nullptr, 10));
  return 0;
}

// Peak memory in MB of a child uploading `photo`; none when it failed.
std::optional<double> peakOfUpload(const Fixture& f, const Photo& photo) {
  std::string out;
  if (run({"/proc/self/exe", "--memory-child", photo.path.string(), f.token}, &out) != 0)
    return std::nullopt;
  return std::strtod(out.c_str(), nullptr) / 1024.0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--memory-child") return memoryChild(argv[2], argv[3]);

  std::vector<char*> args(argv, argv + argc);
  std::string interleave = "--benchmark_enable_random_interleaving=true";
  args.insert(args.begin() + 1, interleave.data());
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());

  Fixture f;
  char pattern[] = "/tmp/vistuno-upload-bench-XXXXXX";
  f.dir = mkdtemp(pattern);
  vn::service::ServiceConfig config;
  config.dataDir = f.dir / "data";
  config.demo = true;
  config.logSink = [](std::string_view) {};
  f.service = std::make_unique<vn::service::VistunoService>(config);
  std::string error;
  if (!f.service->start(&error)) {
    std::fprintf(stderr, "cannot start the service: %s\n", error.c_str());
    return 1;
  }
  f.hostAndPort = "127.0.0.1:" + std::to_string(f.service->port());
  ::setenv("VISTUNO_SERVICE_HOST", f.hostAndPort.c_str(), 1);
  ::setenv("VISTUNO_UPLOAD_HOST", f.hostAndPort.c_str(), 1);
  f.token = f.service->accounts().signIn("demo", "demo").value_or("");
  f.client.setParam("demo", "demo", &f.outcome);
  CAuthenticateCommand::instance(&f.client, &f.outcome, false)->setToken(f.token);

  fs::create_directories(f.dir / "photos");
  f.large = makePhoto(f.dir / "photos", "IMG_LARGE.JPG", kLargePhoto, 1);
  for (int i = 0; i < kSmallPhotos; ++i)
    f.small.push_back(
        makePhoto(f.dir / "photos", "IMG_" + std::to_string(i) + ".JPG", kSmallPhoto, 100 + i));
  gFixture = &f;

  MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  Photo memoryPhoto = makePhoto(f.dir / "photos", "IMG_MEMORY.JPG", kMemoryPhoto, 7);
  memoryPhoto.renew(++f.serial);
  Photo tinyPhoto = makePhoto(f.dir / "photos", "IMG_TINY.JPG", 100, 8);
  tinyPhoto.renew(++f.serial);
  const auto peak = peakOfUpload(f, memoryPhoto);
  const auto baseline = peakOfUpload(f, tinyPhoto);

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

  f.service->stop();
  f.service.reset();
  fs::remove_all(f.dir);
  return 0;
}
