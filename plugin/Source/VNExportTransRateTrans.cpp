#include "VNExportTransRateTrans.h"

#include <fmt/format.h>

#include "VNExportBundle.h"

vn::Value VNExportTransRateTrans::transformedValue(const vn::Value& value) const {
  if (!value.isNumber()) return value;
  const float rate = value.asFloat();
  if (rate >= 100.0f) {
    return fmt::format("{:.2f} {}", rate / 1000.0f,
                       VNExportBundle::localizedString("VNTransRateKBPS"));
  }
  return fmt::format("{:.2f} {}", rate, VNExportBundle::localizedString("VNTransRateBPS"));
}
