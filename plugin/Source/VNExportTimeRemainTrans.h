#pragma once
// Shows seconds remaining (a number, read as double) as
// "hh : mm : ss" ("%02u : %02u : %02u"). Hours and minutes are whole
// (floored) and clamped to 0 .. 4294967295; the seconds are what is left,
// rounded to nearest with halves away from zero, so 59.5 s shows as
// "00 : 00 : 60". A negative or NaN time shows as zeros.

#include "kvo/ValueTransformer.h"

class VNExportTimeRemainTrans : public vn::ValueTransformer {
 public:
  // None gives none; an input of another kind than the one above is returned
  // unchanged. No reverse transformation.
  vn::Value transformedValue(const vn::Value& value) const override;
};
