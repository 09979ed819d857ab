#include "VNExportProgressTrans.h"

#include <cmath>

vn::Value VNExportProgressTrans::transformedValue(const vn::Value& value) const {
  if (!value.isNumber()) return value;
  const float percent = std::round(value.asFloat() * 100.0f);
  // A negative value read as unsigned is far above 100, like one above 100.
  if (percent >= 0.0f && percent < 101.0f) return static_cast<unsigned>(percent);
  return 100u;
}
