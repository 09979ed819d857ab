/*
 * Formats byte counts for display, taking the first unit whose quotient is at least 0.1.
 */
#include "VNExportBytesTrans.h"

#include <fmt/format.h>

#include "VNExportBundle.h"

vn::Value VNExportBytesTrans::transformedValue(const vn::Value& value) const {
  if (!value.isNumber()) return value;
  return stringForBytes(value.asUInt64());
}

std::string VNExportBytesTrans::stringForBytes(std::uint64_t bytes) {
  const double v = static_cast<double>(bytes);
  double amount = v;
  const char* unitKey = "VNTransBytesB";
  // Example: 104858 / 1048576 is about 0.100002, so the unit is MB and the amount "0.10"; 102
  // bytes stay "102.00" in bytes.
  if (v / 1048576.0 >= 0.1) {
    amount = v / 1048576.0;
    unitKey = "VNTransBytesMB";
  } else if (v / 1024.0 >= 0.1) {
    amount = v / 1024.0;
    unitKey = "VNTransBytesKB";
  }
  return fmt::format("{:.2f} {}", amount, VNExportBundle::localizedString(unitKey));
}
