/*
 * Turns a status object into the localized transfer line, which shows only the two byte counts.
 * Any other value passes through unchanged.
 */
#include "VNExportStatusTrans.h"

#include "VNExportBundle.h"
#include "VNExportBytesTrans.h"
#include "VNExportStatus.h"
#include "bundle/LocalizedFormat.h"

vn::Value VNExportStatusTrans::transformedValue(const vn::Value& value) const {
  auto status = value.objectAs<VNExportStatus>();
  if (!status) return value;
  return vn::formatLocalized(VNExportBundle::localizedString("VNTransferredFormat"),
                             {VNExportBytesTrans::stringForBytes(status->transBytes()),
                              VNExportBytesTrans::stringForBytes(status->totalBytes())});
}
