/*
 * Puts each display transformer class into the transformer registry under its name, through a
 * factory that builds the instance on demand.
 */
#include "VNValueTransformers.h"

#include <memory>

#include "VNExportBytesTrans.h"
#include "VNExportProgressTrans.h"
#include "VNExportStatusTrans.h"
#include "VNExportTimeRemainTrans.h"
#include "VNExportTransRateTrans.h"
#include "VNSignInTrans.h"

namespace {

// The lambda captures nothing, so every call of the factory makes a fresh, default-constructed T.
template <typename T>
void registerTransformer(const char* className) {
  vn::ValueTransformer::registerClass(className, [] { return std::make_shared<T>(); });
}

}  // namespace

void VNRegisterValueTransformers() {
  registerTransformer<VNExportStatusTrans>("VNExportStatusTrans");
  registerTransformer<VNExportBytesTrans>("VNExportBytesTrans");
  registerTransformer<VNExportProgressTrans>("VNExportProgressTrans");
  registerTransformer<VNExportTransRateTrans>("VNExportTransRateTrans");
  registerTransformer<VNExportTimeRemainTrans>("VNExportTimeRemainTrans");
  registerTransformer<VNSignInTrans>("VNSignInTrans");
}
