#pragma once
// Wall-clock timing and the median the benchmarks report. Thread: any.

#include <algorithm>
#include <chrono>
#include <vector>

namespace vn::bench {

// The median of `values`; 0 for none.
inline double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The wall time `work()` takes, in seconds.
template <typename Work>
double secondsOf(Work&& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace vn::bench
