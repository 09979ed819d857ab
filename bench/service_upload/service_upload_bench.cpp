// Upload throughput of the stand-in service on loopback.
//
// Reproduce (release build, from the repository root):
//   cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DVN_BENCH=ON -DVN_TESTS=OFF
//   cmake --build build/bench --target service_upload_bench -j2
//   build/bench/bench/service_upload/service_upload_bench
//
// Three ways the same in-process server takes the same 10 MB multipart body
// (the form a client uploads), each over one kept-alive libcurl connection:
//   BM_Store            the upload endpoint: parse, CRC-32, write, check, catalogue
//   BM_DiscardMultipart /control/discard with the multipart type: parsed, dropped
//   BM_DiscardRaw       /control/discard as application/octet-stream: read, dropped
// After the runs it prints the store rate over each discard rate (medians).
// The storing must reach at least 0.8 of the discard rate.

#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <libdeflate.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "BenchService.h"

namespace {

constexpr std::size_t kPhotoBytes = 10 * 1000 * 1000;
constexpr const char* kBoundary = "-----------------------df77cf248f24";

struct Fixture {
  std::filesystem::path dir;
  std::optional<vn::bench::BenchService> service;
  std::string photo;
  std::uint32_t crc = 0;
  int album = 0;
};

Fixture* gFixture = nullptr;

size_t collect(char* data, size_t size, size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

// A body sent in three pieces without copying the photo: head, photo, tail.
struct Body {
  std::string head;
  const std::string* photo;
  std::string tail;
  std::size_t offset = 0;
  std::size_t size() const { return head.size() + photo->size() + tail.size(); }
};

size_t readBody(char* out, size_t size, size_t count, void* user) {
  auto* b = static_cast<Body*>(user);
  std::size_t room = size * count, written = 0;
  const std::string* pieces[] = {&b->head, b->photo, &b->tail};
  std::size_t start = 0;
  for (const std::string* piece : pieces) {
    std::size_t end = start + piece->size();
    if (b->offset < end && written < room) {
      std::size_t from = b->offset - start;
      std::size_t n = std::min(room - written, piece->size() - from);
      std::memcpy(out + written, piece->data() + from, n);
      written += n;
      b->offset += n;
    }
    start = end;
  }
  return written;
}

Body uploadBody(const Fixture& f, const std::string& album) {
  Body b;
  auto field = [&](const char* name, const std::string& value) {
    b.head += std::string("--") + kBoundary + "\r\nContent-Disposition: form-data; name=\"" + name +
              "\"\r\n\r\n" + value + "\r\n";
  };
  field("Token", f.service->token());
  field("ClientPath", "/Users/bench/Pictures");
  field("Machine", "Mac");
  field("Caption", "IMG_0001");
  field("ClientFileName", "IMG_0001.jpg");
  field("FolderName", album);
  field("ForceFolderName", "1");
  field("CRC", std::to_string(f.crc));
  field("Size", std::to_string(static_cast<std::int32_t>(f.photo.size())));
  field("Date", "2024-05-06 07:08:09");
  b.head += std::string("--") + kBoundary +
            "\r\nContent-Disposition: form-data; name=\"File\"; filename=\"IMG_0001.jpg\"\r\n\r\n";
  b.photo = &f.photo;
  b.tail = std::string("\r\n--") + kBoundary + "--\r\n";
  return b;
}

// Posts the body; answers the response text, or "" after a transfer error.
std::string post(CURL* curl, const std::string& url, Body& body, const std::string& type) {
  std::string response;
  body.offset = 0;
  curl_slist* headers = curl_slist_append(nullptr, ("Content-Type: " + type).c_str());
  headers = curl_slist_append(headers, "Expect:");
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_POST, 1L);
  curl_easy_setopt(curl, CURLOPT_READFUNCTION, readBody);
  curl_easy_setopt(curl, CURLOPT_READDATA, &body);
  curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &response);
  CURLcode rc = curl_easy_perform(curl);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
  curl_slist_free_all(headers);
  return rc == CURLE_OK ? response : std::string();
}

void run(benchmark::State& state, const std::string& path, bool multipart, bool newAlbum) {
  Fixture& f = *gFixture;
  CURL* curl = curl_easy_init();
  const std::string url = f.service->url() + path;
  const std::string type = multipart ? std::string("multipart/form-data; boundary=") + kBoundary
                                     : "application/octet-stream";
  std::size_t bytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // Each stored upload goes to a new album, so none is skipped as a duplicate.
    Body body = uploadBody(f, "Bench " + std::to_string(newAlbum ? ++f.album : 0));
    state.ResumeTiming();
    std::string answer = post(curl, url, body, type);
    if (answer != "0") {
      state.SkipWithError(("upload answered \"" + answer + "\"").c_str());
      break;
    }
    bytes += body.size();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
  curl_easy_cleanup(curl);
}

void BM_Store(benchmark::State& state) {
  run(state, "/vistuno-mobile/latest/ws/fh.upload.php", true, true);
}
void BM_DiscardMultipart(benchmark::State& state) {
  run(state, "/control/discard", true, false);
}
void BM_DiscardRaw(benchmark::State& state) {
  run(state, "/control/discard", false, false);
}

// Repetitions run interleaved in random order (see main), so a busy moment of
// the machine does not fall on one of the three alone.
BENCHMARK(BM_DiscardRaw)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->Repetitions(12)
    ->UseRealTime()
    ->ReportAggregatesOnly();
BENCHMARK(BM_DiscardMultipart)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->Repetitions(12)
    ->UseRealTime()
    ->ReportAggregatesOnly();
BENCHMARK(BM_Store)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->Repetitions(12)
    ->UseRealTime()
    ->ReportAggregatesOnly();

// Console output as usual, and the median rates kept for the ratio.
class RateReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& r : runs) {
      if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median") {
        auto it = r.counters.find("bytes_per_second");
        if (it != r.counters.end()) rates[r.run_name.function_name] = it->second.value;
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> rates;
};

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> args(argv, argv + argc);
  std::string interleave = "--benchmark_enable_random_interleaving=true";
  args.insert(args.begin() + 1, interleave.data());
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  curl_global_init(CURL_GLOBAL_DEFAULT);

  Fixture f;
  char pattern[] = "/tmp/vistuno-bench-XXXXXX";
  f.dir = mkdtemp(pattern);
  f.service.emplace(f.dir / "data");
  std::mt19937_64 random(42);
  f.photo.resize(kPhotoBytes);
  for (std::size_t i = 0; i + 8 <= f.photo.size(); i += 8) {
    std::uint64_t v = random();
    std::memcpy(f.photo.data() + i, &v, 8);
  }
  f.crc = libdeflate_crc32(0, f.photo.data(), f.photo.size()) & 0x7FFFFFFFu;
  gFixture = &f;

  RateReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto& r = reporter.rates;
  if (r.count("BM_Store") && r.count("BM_DiscardMultipart") && r.count("BM_DiscardRaw")) {
    std::printf(
        "\nmedian rates: store %.0f MB/s, discard multipart %.0f MB/s, discard raw %.0f MB/s\n",
        r["BM_Store"] / 1e6, r["BM_DiscardMultipart"] / 1e6, r["BM_DiscardRaw"] / 1e6);
    std::printf(
        "store / discard multipart = %.2f  (the same request: must be at least 0.80)\n"
        "store / discard raw       = %.2f  (without the multipart parsing)\n",
        r["BM_Store"] / r["BM_DiscardMultipart"], r["BM_Store"] / r["BM_DiscardRaw"]);
  }

  f.service.reset();
  std::filesystem::remove_all(f.dir);
  curl_global_cleanup();
  return 0;
}
