// Whole-file CRC-32 throughput: CMediaItem::ComputeCRC2 against zlib's crc32()
// and the byte-at-a-time table reference, each reading the same 100 MiB file
// (kept in the page cache) with the same chunked loop. A plain read of the
// file shows what reading alone costs. After the table, one line gives the
// ratio ComputeCRC2 / zlib of the median throughputs.
//
// Reproduce (from the source root):
//   cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DVN_BENCH=ON -DVN_TESTS=OFF
//   cmake --build build/bench --target crc_bench -j2
//   build/bench/bench/crc/crc_bench --benchmark_repetitions=5
//
// The file is written once to <build>/tmp/crc_bench_100MiB.bin and reused.

#include <benchmark/benchmark.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "CFileChunkReader.h"
#include "CMediaItem.h"
#include "Crc32Table.h"

namespace {

constexpr std::uintmax_t kFileSize = 100u * 1024 * 1024;

std::string gPath;
std::uint32_t gExpected = 0;  // ComputeCRC2's value, from the table reference

std::string PrepareFile() {
  const std::filesystem::path dir = VN_BENCH_TMP;
  std::filesystem::create_directories(dir);
  const std::filesystem::path path = dir / "crc_bench_100MiB.bin";
  std::error_code ec;
  if (std::filesystem::file_size(path, ec) != kFileSize) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    std::mt19937_64 random(42);
    std::vector<std::uint64_t> block(1 << 16);
    for (std::uintmax_t written = 0; written < kFileSize;
         written += block.size() * sizeof(block[0])) {
      for (auto& word : block) word = random();
      out.write(reinterpret_cast<const char*>(block.data()),
                static_cast<std::streamsize>(block.size() * sizeof(block[0])));
    }
  }
  return path.string();
}

// The chunked loop every contender shares; `update` has the zlib calling
// convention (running CRC in, start with 0).
template <typename Update>
std::uint32_t ChecksumFile(const std::string& path, Update update) {
  CFileChunkReader reader(path.c_str());
  std::uint32_t crc = 0;
  for (auto chunk = reader.next(); !chunk.empty(); chunk = reader.next()) {
    crc = update(crc, chunk.data(), chunk.size());
  }
  return crc;
}

template <typename Checksum>
void RunChecksum(benchmark::State& state, Checksum checksum) {
  std::uint32_t result = 0;
  for (auto _ : state) {
    result = checksum();
    benchmark::DoNotOptimize(result);
  }
  if ((result & 0x7FFFFFFFu) != gExpected) state.SkipWithError("checksum differs from reference");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileSize));
}

void BM_ReadOnly(benchmark::State& state) {
  std::uint64_t total = 0;
  for (auto _ : state) {
    CFileChunkReader reader(gPath.c_str());
    for (auto chunk = reader.next(); !chunk.empty(); chunk = reader.next()) total += chunk.size();
    benchmark::DoNotOptimize(total);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileSize));
}

void BM_TableReference(benchmark::State& state) {
  RunChecksum(state, [] { return ChecksumFile(gPath, Crc32Reference); });
}

void BM_Zlib(benchmark::State& state) {
  RunChecksum(state, [] {
    return ChecksumFile(gPath, [](std::uint32_t crc, const std::uint8_t* data, std::size_t size) {
      return static_cast<std::uint32_t>(crc32(crc, data, static_cast<uInt>(size)));
    });
  });
}

void BM_ComputeCRC2(benchmark::State& state) {
  RunChecksum(state, [] { return CMediaItem::ComputeCRC2(gPath.c_str()); });
}

BENCHMARK(BM_ReadOnly)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TableReference)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Zlib)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ComputeCRC2)->UseRealTime()->Unit(benchmark::kMillisecond);

// Console output as usual, and the bytes/s of each benchmark kept by name:
// the median when repetitions are asked for, otherwise the single run.
class ThroughputReporter : public benchmark::ConsoleReporter {
 public:
  // Colours only on a terminal, so that piped or saved output stays plain.
  ThroughputReporter() : ConsoleReporter(::isatty(1) ? OO_ColorTabular : OO_Tabular) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      const bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
      if (!median && !single) continue;
      const auto it = run.counters.find("bytes_per_second");
      if (it != run.counters.end()) mBytesPerSecond[run.run_name.function_name] = it->second.value;
    }
  }
  double bytesPerSecond(const std::string& name) const {
    const auto it = mBytesPerSecond.find(name);
    return it == mBytesPerSecond.end() ? 0.0 : it->second;
  }

 private:
  std::map<std::string, double> mBytesPerSecond;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

  gPath = PrepareFile();
  // One pass of the reference both checks the file and brings it into the
  // page cache.
  gExpected = ChecksumFile(gPath, Crc32Reference) & 0x7FFFFFFFu;

  ThroughputReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  const double zlib = reporter.bytesPerSecond("BM_Zlib");
  const double ours = reporter.bytesPerSecond("BM_ComputeCRC2");
  if (zlib > 0 && ours > 0) {
    constexpr double kGiB = 1024.0 * 1024.0 * 1024.0;
    std::printf("ComputeCRC2 %.2f GiB/s, zlib %.2f GiB/s: ratio ComputeCRC2/zlib = %.2f\n",
                ours / kGiB, zlib / kGiB, ours / zlib);
  }
  return 0;
}
