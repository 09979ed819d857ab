#pragma once
// Shows a VNExportStatus as the progress sheet's transfer line: the localized
// format "VNTransferredFormat" filled with bytes sent and total, each as
// VNExportBytesTrans writes it ("1.50 MB of 3.00 MB").
// Thread: the host's main thread (texts come from the bundle).

#include "kvo/ValueTransformer.h"

class VNExportStatusTrans : public vn::ValueTransformer {
 public:
  // None gives none; an input of another kind than the one above is returned
  // unchanged. No reverse transformation.
  vn::Value transformedValue(const vn::Value& value) const override;
};
