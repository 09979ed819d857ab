#pragma once
// Turns a progress fraction (a number, read as float) into a whole percentage
// for a progress bar: rounded to nearest, halves away from zero; anything
// outside 0 .. 100 (more than the total sent, a negative fraction, NaN) shows
// as 100. The result is an unsigned number.

#include "kvo/ValueTransformer.h"

class VNExportProgressTrans : public vn::ValueTransformer {
 public:
  // None gives none; an input of another kind than the one above is returned
  // unchanged. No reverse transformation.
  vn::Value transformedValue(const vn::Value& value) const override;
};
