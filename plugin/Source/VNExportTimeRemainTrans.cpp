#include "VNExportTimeRemainTrans.h"

#include <fmt/format.h>

#include <cmath>
#include <cstdint>

namespace {

// Whole value clamped to what a 32-bit unsigned field can show; NaN gives 0.
std::uint32_t clampedUnsigned(double v) {
  if (!(v > 0.0)) return 0;
  if (v >= 4294967295.0) return 4294967295u;
  return static_cast<std::uint32_t>(v);
}

}  // namespace

vn::Value VNExportTimeRemainTrans::transformedValue(const vn::Value& value) const {
  if (!value.isNumber()) return value;
  const double t = value.asDouble();
  const std::uint32_t h = clampedUnsigned(std::floor(t / 3600.0));
  const std::uint32_t m = clampedUnsigned(std::floor((t - 3600.0 * h) / 60.0));
  // The seconds are clamped like hours and minutes: a negative remainder
  // would otherwise print as a ten-digit number.
  const std::uint32_t s = clampedUnsigned(std::round(t - 3600.0 * h - 60.0 * m));
  return fmt::format("{:02} : {:02} : {:02}", h, m, s);
}
