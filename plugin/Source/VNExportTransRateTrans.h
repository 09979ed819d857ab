#pragma once
// Shows a transfer rate (a number of bits per second, read as float): from
// 100 bit/s on in kilobits per second, below in bits per second; two decimals
// and the localized unit word ("VNTransRateKBPS", "VNTransRateBPS").
// Thread: the host's main thread (texts come from the bundle).

#include "kvo/ValueTransformer.h"

class VNExportTransRateTrans : public vn::ValueTransformer {
 public:
  // None gives none; an input of another kind than the one above is returned
  // unchanged. No reverse transformation.
  vn::Value transformedValue(const vn::Value& value) const override;
};
