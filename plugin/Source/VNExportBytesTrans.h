#pragma once
// Shows a byte count (a number, read as unsigned 64-bit) with a unit: in
// megabytes from 0.1 MB (104858 bytes) on, in kilobytes from 0.1 KB (103
// bytes) on, otherwise in bytes; two decimals and the localized unit word
// ("VNTransBytesMB", "VNTransBytesKB", "VNTransBytesB").
// Thread: the host's main thread (texts come from the bundle).

#include <cstdint>
#include <string>

#include "kvo/ValueTransformer.h"

class VNExportBytesTrans : public vn::ValueTransformer {
 public:
  // None gives none; an input of another kind than the one above is returned
  // unchanged. No reverse transformation.
  vn::Value transformedValue(const vn::Value& value) const override;

  // The text for `bytes`, as transformedValue gives it for a number.
  static std::string stringForBytes(std::uint64_t bytes);
};
